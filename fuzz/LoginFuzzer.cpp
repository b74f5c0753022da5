// The login's two replies as any server might send them. What is taken out of
// them goes into later request lines and headers, so it must hold no line end.
#include "site/SiteManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool HasLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string cookieLine, redirect;
    if (TakeLoginRedirect(input, cookieLine, redirect)) {
        if (!StartsWith(cookieLine, "Cookie: ") || cookieLine.size() < 11 ||
            cookieLine.compare(cookieLine.size() - 2, 2, "\r\n") != 0 ||
            HasLineEnd(cookieLine.substr(0, cookieLine.size() - 2)) ||
            cookieLine.find(';') != std::string::npos)
            std::abort();
        if (!StartsWith(redirect, "http://") || HasLineEnd(redirect) ||
            redirect.find('&') != std::string::npos)
            std::abort();
    }

    std::string link, token;
    if (TakeSiteManagerLink(input, link, token)) {
        if (!StartsWith(link, "/MembersA/siteManager.jsp?") || link.find('"') != std::string::npos)
            std::abort();
        if (!StartsWith(token, "token=") || link.size() < token.size() ||
            link.compare(link.size() - token.size(), token.size(), token) != 0)
            std::abort();
    }
    return 0;
}
