#pragma once

#include "tools/emulator/EmulatorSite.h"
#include "tools/emulator/ServiceEmulator.h"

#include <cstdint>
#include <string>
#include <vector>

// The member pages of the emulated service. Every page is GB18030 bytes
// (declared as GBK, as the service does); the texts given in are UTF-8. Each
// page is written in the style given (see PageStyle).

// What the pages of one logged-in member link to.
struct MemberPageContext {
    std::string strToken;      // the hex token, without "token="
    std::string strUser;       // UTF-8
    std::string strPublicSite; // "http://host:port", where the member's site is published
    PageStyle eStyle = PageStyle::Classic;
};

std::string LoginPage(PageStyle style, const std::string& message);
std::string SessionExpiredPage(PageStyle style);
std::string WelcomePage(const MemberPageContext& context);

// `folder` is "" for the root or "a/b/"; `folders` every folder of the site.
std::string SiteManagerPage(const MemberPageContext& context, const std::string& folder,
                            const std::vector<SiteEntry>& entries,
                            const std::vector<std::string>& folders, const std::string& message);

// An error inside the member pages; `context` null when no session is known.
std::string MemberErrorPage(PageStyle style, const MemberPageContext* context,
                            const std::string& message);
std::string UploadDonePage(const MemberPageContext& context, const std::string& folder,
                           const std::string& name, uint64_t size);
std::string RenameDonePage(PageStyle style, const std::string& from, const std::string& to);
std::string RenameRefusedPage(PageStyle style, const std::string& message);

// A checkbox value as the page writes it: the name's bytes with '"' and '>'
// escaped, as those two would end the value early (the client does no entity
// decoding, so such names cannot be sent back as they are).
std::string CheckboxValue(const std::string& serviceName);
