#include "platform/desktop/Browser.h"

#include <wx/log.h>
#include <wx/utils.h>

bool IsWebAddress(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' ||
            c == '`')
            return false;
    }
    return true;
}

bool OpenInBrowser(const std::string& url) {
    // The launcher hands the address on to other programs: never let it carry
    // anything that could be read as more than one address.
    if (!IsWebAddress(url))
        return false;
    // A browser that cannot be started is not reported (the toolkit would say
    // so in a box of its own).
    wxLogNull noLog;
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url));
}
