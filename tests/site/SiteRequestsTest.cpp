// What the site client sends, byte for byte, to a scripted service on loopback.
#include "net/SocketApi.h"
#include "site/FileRequestBody.h"
#include "site/SiteManager.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

// The tests compare requests byte for byte, so order, spacing and line ends count here. A request
// puts its request line before this block and its own headers, such as the cookie and
// Content-Length, after it.
const std::string kBlock = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                           "Accept-Language: zh-cn\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                           "Pragma: no-cache\r\n";

// One row, "a b.htm" of 2048 bytes, whose name holds a space so that quoting and encoding are put
// to use. The script after the table is where the expected delete link comes from: its text up to
// "&path=" is what the tests look for in m_strDeletePrefix.
const std::string kListing =
    "<table><tr><td><input type=\"checkbox\" name=\"f\" value = \"a b.htm\"></td>"
    "<td align=\"right\">2048</td></tr></table>"
    "<script>function delfunc(filename) { document.location = "
    "'/MembersA/siteManager.jsp?token=T1&section=file&action=delete&path=' + folder + "
    "'&filename=' + filename + '&next=refresh'; }</script>";

// Answers like the service: the login, its redirect, listings and the rest.
class CFakeService {
public:
    // Each connection carries one request and one answer. None of the answers has a
    // Content-Length, so closing the connection is what marks the end of the body.
    CFakeService()
        : m_server([this](CServerConnection& c) {
              std::string request = c.ReadRequest();
              c.Write(Answer(request));
              c.Close();
          }) {}

    // The checks run from special to general. A request for folder "cut" or "other" also matches
    // the general listing test further down, so those two have to come first.
    std::string Answer(const std::string& request) {
        if (request.rfind("POST /login.jsp ", 0) == 0) {
            // The form must arrive with the password's '&', '=', '+' and space percent-encoded. A
            // raw '&' would end the field early, and the login would then get the page for a wrong
            // password, a 200 instead of the 302.
            if (request.find("password=s3cret%26%3D%2B%20x") == std::string::npos)
                return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nWrong password";
            // The cookie carries attributes and the location a second parameter, so that the login
            // test can see both being cut: only "JSESSIONID=abc123" and "token=T1" may come back
            // from the client.
            return "HTTP/1.1 302 Found\r\nContent-Type: text/html; charset=GBK\r\n"
                   "Set-Cookie2: JSESSIONID=abc123;Version=1;Path=/\r\n"
                   "Location: http://127.0.0.1:" +
                   std::to_string(m_server.Port()) +
                   "/Members/welcome.jsp?token=T1&b=1\r\nServer: x\r\n\r\n";
        }
        // The first link is a decoy. The client has to pick the Site Manager link, whose query
        // "token=T1&x=1" later requests carry on.
        if (request.rfind("GET /Members/welcome.jsp", 0) == 0)
            return "HTTP/1.0 200 OK\r\n\r\n<a href=\"/Members/x.jsp\">x</a>"
                   "<a href=\"/MembersA/siteManager.jsp?token=T1&x=1\">Site Manager</a>";
        // Pages with no length of their own, one of them cut inside its table,
        // one not a listing at all.
        if (request.find("&path=cut ") != std::string::npos)
            return "HTTP/1.0 200 OK\r\n\r\n" + kListing.substr(0, kListing.find("</table>"));
        // The blank after the folder is the one before "HTTP/1.0", so only the whole value "other"
        // matches, not a longer name that begins with it.
        if (request.find("&path=other ") != std::string::npos)
            return "HTTP/1.0 200 OK\r\n\r\n<html><p>Please wait</p></html>";
        if (request.find("/MembersA/siteManager.jsp?token=T1&x=1&path=") != std::string::npos)
            return "HTTP/1.0 200 OK\r\n\r\n" + kListing;
        // Deletes, renames and uploads end here: their URLs never hold "x=1&path=", so they pass
        // the listing test and get a plain success.
        return "HTTP/1.0 200 OK\r\n\r\nok";
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }
    std::vector<std::string> Requests() const { return m_server.Requests(); }

private:
    CScriptedServer m_server;
};

// The members are built in this order, and the site client needs the reporter to exist before it.
struct SiteFixture : ::testing::Test {
    CFakeService service;
    CRecordingReporter reporter;
    CSiteManager site{reporter};

    void SetUp() override {
        site.SetMemberHost(service.Host());
        // The password is made of the characters that have a meaning inside a form, so a client
        // that forgets to encode one of them cannot log in.
        site.m_socket.SetAccount("ann", "s3cret&=+ x");
    }
    // Counts from 0 over the requests of the whole test. After LoginAndList, 0 is the login, 1 the
    // welcome page and 2 the listing, so a test's own requests start at 3. An index past the end
    // throws.
    std::string RequestLine(size_t i) const {
        std::string r = service.Requests().at(i);
        return r.substr(0, r.find("\r\n"));
    }
    // Returns void because the ASSERT macros leave a function with a plain return.
    void LoginAndList(const std::string& folder) {
        ASSERT_TRUE(site.Login()) << (reporter.m_arrMessages.empty() ? ""
                                                                     : reporter.m_arrMessages[0]);
        ASSERT_TRUE(site.ListFolder(folder));
    }
};

TEST_F(SiteFixture, LoginPostsTheFormFollowsTheRedirectAndTakesTheSession) {
    ASSERT_TRUE(site.Login());
    // One request for the form and one for the redirect; the address of the site manager is read
    // from the second answer without fetching it.
    ASSERT_EQ(service.Requests().size(), 2u);
    // The length is that of the encoded form: "username=ann" is 12 bytes, "&password=" with its 19
    // encoded bytes 29, and "&Submit=Login" 13, together 54. The Host header leaves out the port.
    EXPECT_EQ(service.Requests()[0],
              "POST /login.jsp HTTP/1.0\r\n" + kBlock +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 54\r\n"
                  "Host: 127.0.0.1\r\n\r\nusername=ann&password=s3cret%26%3D%2B%20x&Submit=Login");
    // The redirect is cut before its first '&' and is sent without the cookie.
    EXPECT_EQ(service.Requests()[1], "GET /Members/welcome.jsp?token=T1 HTTP/1.0\r\n" + kBlock +
                                         "Content-Length: 0\r\nHost: 127.0.0.1\r\n\r\n");
    // Only the name and value of the cookie are kept, already in the form of a whole header line;
    // Version and Path are dropped.
    EXPECT_EQ(site.m_strCookie, "Cookie: JSESSIONID=abc123\r\n");
    EXPECT_EQ(site.m_strToken, "token=T1&x=1");
    EXPECT_EQ(site.m_strSiteManagerUrl,
              "http://" + service.Host() + "/MembersA/siteManager.jsp?token=T1&x=1");
    EXPECT_TRUE(reporter.m_arrMessages.empty());
}

// A listing rests only on what a listing page holds; a page cut short or some
// other page gives no rows, says which it was, and keeps the last listing's links.
TEST_F(SiteFixture, APageCutInsideItsTableOrNoListingFailsWithItsOwnMessage) {
    // A good listing first, so that there is a row to lose and a delete link to keep when the bad
    // pages follow.
    LoginAndList("Root");
    const struct {
        const char* folder;
        const char* message;
    } cases[] = {
        {"cut", "服务返回的文件夹列表不完整"},
        {"other", "服务返回的页面不是文件夹列表"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the single message counted below belongs to this folder
        // and not to the one before.
        reporter.m_arrMessages.clear();
        EXPECT_FALSE(site.ListFolder(c.folder)) << c.folder;
        ASSERT_EQ(reporter.m_arrMessages.size(), 1u) << c.folder;
        EXPECT_NE(reporter.m_arrMessages[0].find(c.message), std::string::npos)
            << reporter.m_arrMessages[0];
        EXPECT_TRUE(site.m_arrEntries.empty()) << c.folder;
        // Neither bad page holds the script, the cut one ending before "</table>", so this value
        // can only come from the listing of "Root".
        EXPECT_EQ(site.m_strDeletePrefix,
                  "/MembersA/siteManager.jsp?token=T1&section=file&action=delete&path=");
    }
}

TEST_F(SiteFixture, WrongPasswordIsAFailedLoginInClearWords) {
    site.m_socket.SetAccount("ann", "wrong");
    EXPECT_FALSE(site.Login());
    ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(reporter.m_arrMessages[0].find("登录名或密码"), std::string::npos);
    // Just the login itself: without a redirect there is no page to follow, and the login is not
    // tried again.
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(SiteFixture, ListingSendsTheCookieAndRecordsTheHost) {
    LoginAndList("Root");
    // "Root" names the top folder on the client's side only; on the wire its path is empty, as it
    // is for "" below.
    EXPECT_EQ(service.Requests()[2],
              "GET /MembersA/siteManager.jsp?token=T1&x=1&path= HTTP/1.0\r\n" + kBlock +
                  "Cookie: JSESSIONID=abc123\r\n" + "Content-Length: 0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(site.m_strHost, service.Host());
    ASSERT_EQ(site.m_arrEntries.size(), 1u);
    EXPECT_EQ(site.m_arrEntries[0].strName, "a b.htm");

    ASSERT_TRUE(site.ListFolder(""));
    ASSERT_TRUE(site.ListFolder("my docs/2004"));
    EXPECT_EQ(RequestLine(3), "GET /MembersA/siteManager.jsp?token=T1&x=1&path= HTTP/1.0");
    // The slash between folders is encoded as well, since the whole path is one query value: "my
    // docs/2004" becomes "my%20docs%2F2004".
    EXPECT_EQ(RequestLine(4),
              "GET /MembersA/siteManager.jsp?token=T1&x=1&path=my%20docs%2F2004 HTTP/1.0");
}

// The two kinds of link differ in their query. Deletes go by the listing's script and carry
// "token=T1" alone, while renames carry the site manager link's "token=T1&x=1". A move is a rename
// to a path in another folder.
TEST_F(SiteFixture, DeleteRenameAndMoveUseThePagesOwnLinks) {
    LoginAndList("Root");
    ASSERT_TRUE(site.DeleteEntry("a b.htm", ""));
    ASSERT_TRUE(site.DeleteEntry("x+y.gif", "img/"));
    ASSERT_TRUE(site.RenameEntry("/old.htm", "/new.htm"));
    ASSERT_TRUE(site.RenameEntry("/pic.gif", "/img/pic.gif"));
    const std::string page = "GET /MembersA/siteManager.jsp?";
    // The dot is encoded too, so "a b.htm" goes out as "a%20b%2Ehtm".
    EXPECT_EQ(RequestLine(3), page +
                                  "token=T1&section=file&action=delete&path=&filename=a%20b%2Ehtm"
                                  "&next=refresh HTTP/1.0");
    EXPECT_EQ(RequestLine(4), page + "token=T1&section=file&action=delete&path=img%2F"
                                     "&filename=x%2By%2Egif&next=refresh HTTP/1.0");
    EXPECT_EQ(RequestLine(5), page + "token=T1&x=1&section=file&action=rename&next=refreshClose"
                                     "&original=%2Fold%2Ehtm&filename=%2Fnew%2Ehtm HTTP/1.0");
    EXPECT_EQ(RequestLine(6), page + "token=T1&x=1&section=file&action=rename&next=refreshClose"
                                     "&original=%2Fpic%2Egif&filename=%2Fimg%2Fpic%2Egif HTTP/1.0");
    EXPECT_NE(service.Requests()[6].find("Cookie: JSESSIONID=abc123\r\n"), std::string::npos);
}

TEST_F(SiteFixture, UploadStreamsTheMultipartFormWithTheFullLocalPath) {
    LoginAndList("Root");
    CTempFolder temp; // of its own: other runs of these tests may go on beside this one
    std::string dir = temp.Path() + "/sitedock-upload-文件";
    std::filesystem::create_directories(Utf8Path(dir));
    std::string path = dir + "/page.HTM";
    // Arbitrary bytes show that the file goes out unchanged, with no text conversion. The fixed
    // seed gives the same content on each run.
    std::string bytes(10000, '\0');
    std::mt19937 random(7);
    for (char& b : bytes)
        b = static_cast<char>(random());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the upload opens it.
    std::ofstream(Utf8Path(path), std::ios::binary) << bytes;

    ASSERT_TRUE(site.UploadFile(path, "/img/"));
    std::string request = service.Requests().at(3);
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "POST /Members/processUpload.jsp?token=T1&x=1 HTTP/1.0");
    size_t typeAt = request.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(typeAt, std::string::npos);
    // The header's text up to "boundary=" is 44 characters and the boundary 39. With the line end
    // that makes 85, the length cut out below to get the whole line.
    std::string boundary = request.substr(typeAt + 44, 39);
    // The header block, then the content-type line, then the cookie.
    EXPECT_NE(request.find(kBlock + request.substr(typeAt, 85) + "Cookie: JSESSIONID=abc123\r\n"),
              std::string::npos);
    // The folder's last two characters take 6 bytes in the local UTF-8 path but 4 on the wire,
    // where the file name is sent in a double-byte encoding.
    std::string wirePath = dir.substr(0, dir.size() - 6) + "\xCE\xC4\xBC\xFE/page.HTM";
    // The target "/img/" is sent without its closing slash, and the upper-case ".HTM" still gives
    // text/html.
    std::string body =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"dir\"\r\n\r\n" +
        "/img\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"filecontent\"; filename=\"" + wirePath +
        "\"\r\nContent-Type: text/html\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    // The length covers the whole form, with part headers and closing boundary, not just the
    // file's 10000 bytes.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
    EXPECT_EQ(site.m_progress.nPercent.load(), 100);

    // "Root" sends an empty folder value.
    ASSERT_TRUE(site.UploadFile(path, "Root"));
    // Three line ends in a row: the end of the part's header, the blank line, and the end of a
    // value with nothing in it.
    EXPECT_NE(service.Requests().at(4).find("name=\"dir\"\r\n\r\n\r\n--"), std::string::npos);
    std::filesystem::remove_all(Utf8Path(dir));
}

TEST_F(SiteFixture, EmptyFileShowsFullProgressAndMissingFileIsReported) {
    LoginAndList("Root");
    CTempFolder temp;
    std::string path = temp.Path() + "/sitedock-empty.txt";
    std::ofstream(path, std::ios::binary).flush();
    ASSERT_TRUE(site.UploadFile(path, "Root"));
    // With no bytes to send there is no share to work out, yet the progress must still end at 100.
    EXPECT_EQ(site.m_progress.nPercent.load(), 100);
    std::filesystem::remove(path);

    // The count must not move: a missing file has to be noticed before anything is sent to the
    // service.
    size_t before = service.Requests().size();
    EXPECT_FALSE(site.UploadFile(path, "Root"));
    EXPECT_EQ(service.Requests().size(), before);
    ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(reporter.m_arrMessages[0].find(path), std::string::npos);
}

// The service may have kept a copy cut from two versions: the upload fails and says so.
TEST_F(SiteFixture, AFileChangedWhileItIsSentFailsAndSaysWhy) {
    namespace fs = std::filesystem;
    const std::pair<const char*, std::function<void(const fs::path&)>> kChanges[] = {
        {"rewritten in place, same size",
         [](const fs::path& path) {
             // Opening for both reading and writing keeps the content, so one byte changes and the
             // size does not. The time is then set 5 seconds ahead, so that the change shows even
             // where file times are coarse.
             std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "Z";
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
         }},
        {"grown", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"cut short", [](const fs::path& path) { fs::resize_file(path, 10); }},
    };
    LoginAndList("Root");
    CTempFolder temp;
    const std::string path = temp.Path() + "/改 动.htm";
    struct CChanging : IFileBytesSink {
        std::function<void()> change;
        void FileBytes(const char*, size_t) override {
            // The exchange empties the function before running it, so the file is changed once per
            // upload, at the first bytes reported, however many calls follow.
            if (change)
                std::exchange(change, nullptr)();
        }
    } changing;
    site.SetUploadBytesSink(&changing);
    for (const auto& [name, change] : kChanges) {
        SCOPED_TRACE(name);
        // Truncating puts the file back to 70000 bytes for each case, whatever the last change
        // left behind.
        std::ofstream(Utf8Path(path), std::ios::binary | std::ios::trunc)
            << std::string(70000, 'a');
        // The copy is needed because a lambda cannot capture a structured binding by reference
        // before C++20.
        changing.change = [&, change = change] { change(Utf8Path(path)); };
        reporter.m_arrMessages.clear();
        EXPECT_FALSE(site.UploadFile(path, "Root"));
        ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
        EXPECT_NE(reporter.m_arrMessages[0].find("文件在发送过程中"), std::string::npos)
            << reporter.m_arrMessages[0];
    }
    // The sink is a local of this test while the site client lives on in the fixture, so the
    // pointer must not stay behind.
    site.SetUploadBytesSink(nullptr);
}

TEST_F(SiteFixture, ChangesBeforeAnyListingAreRefusedWithoutARequest) {
    EXPECT_FALSE(site.DeleteEntry("a", ""));
    EXPECT_FALSE(site.RenameEntry("/a", "/b"));
    EXPECT_FALSE(site.UploadFile("/etc/hostname", "Root"));
    EXPECT_FALSE(site.ListFolder("Root"));
    // One message for each of the four calls: without a login there is no site address, and
    // without a listing no link to build a request from.
    EXPECT_EQ(reporter.m_arrMessages.size(), 4u);
    EXPECT_TRUE(service.Requests().empty());
}

TEST(SiteTransportFailures, AreReportedWithWhatFailedAndTheSystemsText) {
    CRefusingPort refusing;
    const uint16_t port = refusing.Port();
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.SetMemberHost("127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(site.Login());
    ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(reporter.m_arrMessages[0].find("登录 127.0.0.1:"), std::string::npos);
#ifdef _WIN32
    // The reason is compared through the same ErrorText with the platform's own code, so the test
    // does not depend on the wording or language of the system.
    const int refused = WSAECONNREFUSED;
#else
    const int refused = ECONNREFUSED;
#endif
    EXPECT_NE(reporter.m_arrMessages[0].find(sockapi::ErrorText(refused)), std::string::npos);

    // The second kind of failure: the connection is made but no answer comes, so it is the wait
    // for the reply that runs out.
    CScriptedServer silent([](CServerConnection& c) { c.StaySilent(5000); });
    site.SetMemberHost("127.0.0.1:" + std::to_string(silent.Port()));
    site.m_socket.m_nTimeout = 1;
    EXPECT_FALSE(site.Login());
    // The message of the refused connection is still in the list, so the newest one is looked at.
    EXPECT_NE(reporter.m_arrMessages.back().find("等待回应超时"), std::string::npos);
}

} // namespace
