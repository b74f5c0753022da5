/*
 * Gives each test its own temporary site and a running emulator that serves it, plus short helpers
 * for talking to it. SetUp writes the files before it starts the emulator; Send then opens a new
 * connection per request. LogIn stores the token and cookie that Member and Upload put into their
 * requests, so a test calls it before using either one.
 */
#pragma once

#include "tests/tools/EmulatorTestClient.h"
#include "tools/emulator/ServiceEmulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

// A small site beside a folder it must never reach, served for member "ann".
//   site/index.html (2048 bytes), site/img/pic.gif, site/文档/说明.txt,
//   site/文档/子目录/, site/a/b/c.txt, site/empty/, site/link -> ../outside
//   outside/secret.txt
class EmulatorTest : public ::testing::Test {
protected:
    static constexpr const char* kUser = "ann";
    // Characters the form must carry intact, and one outside ASCII.
    static constexpr const char* kPassword = "p&ss w+rd=密";

    void SetUp() override {
        m_strSite = m_folder.Path() + "/site";
        m_strOutside = m_folder.Path() + "/outside";
        WriteFile(Site("index.html"), std::string(2048, 'x'));
        WriteFile(Site("img/pic.gif"), "GIF89a-pic");
        WriteFile(Site("文档/说明.txt"), "readme");
        std::filesystem::create_directories(Site("文档/子目录"));
        WriteFile(Site("a/b/c.txt"), "c");
        std::filesystem::create_directories(Site("empty"));
        WriteFile(m_strOutside + "/secret.txt", "secret");
        // The target is relative to the link's own folder, so it leads from site/ to the sibling
        // outside/.
        std::filesystem::create_directory_symlink("../outside", Site("link"));

        EmulatorOptions options;
        options.strRoot = m_strSite;
        options.strUser = kUser;
        options.strPassword = kPassword;
        m_pEmulator = std::make_unique<CServiceEmulator>(options);
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // emulator that did not start.
        ASSERT_TRUE(m_pEmulator->Start(&error)) << error;
    }

    std::string Site(const std::string& relative) const { return m_strSite + "/" + relative; }
    uint16_t Port() const { return m_pEmulator->Port(); }
    RawReply Send(const std::string& request, int timeoutMs = 10000) const {
        return Exchange(Port(), request, timeoutMs);
    }

    // Logs in as the client does; the token without "token=", the cookie as "JSESSIONID=C".
    void LogIn() {
        // The password is converted to the service's code page first and escaped second, so the
        // %XX groups carry the service's bytes and not the UTF-8 ones.
        RawReply reply =
            Send(PostRequest("/login.jsp", "Content-Type: application/x-www-form-urlencoded\r\n",
                             "username=" + UrlEncode(kUser) +
                                 "&password=" + UrlEncode(Gbk(kPassword)) + "&Submit=Login"));
        std::string redirect = ClientRedirect(reply.Head());
        m_strCookie = ClientCookie(reply.Head());
        // ClientRedirect has already cut the address at the first "&", so what follows the six
        // characters of "token=" is the token alone.
        m_strToken = redirect.substr(redirect.find("token=") + 6);
        ASSERT_EQ(reply.Status(), 302) << reply.strRaw;
    }

    // The query is appended directly to the token, so it has to begin with "&", as in "&path=".
    std::string SiteManager(const std::string& query) const {
        return "/MembersA/siteManager.jsp?token=" + m_strToken + query;
    }
    RawReply Member(const std::string& query) const {
        return Send(GetRequest(SiteManager(query), m_strCookie));
    }
    RawReply Upload(const std::string& dir, const std::string& fileName,
                    const std::string& data) const {
        return Send(UploadRequest(m_strToken, m_strCookie, dir, fileName, data));
    }

    // Declared before the emulator and therefore destroyed after it: the served folder is removed
    // only once the emulator object is gone.
    CTempFolder m_folder{"sitedock-emu"};
    std::string m_strSite;
    std::string m_strOutside;
    std::unique_ptr<CServiceEmulator> m_pEmulator;
    std::string m_strToken;
    std::string m_strCookie;
};
