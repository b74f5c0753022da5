#include "platform/desktop/Browser.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <wx/log.h>
#include <wx/utils.h>
#endif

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
#ifdef _WIN32
    // The shell's "open" on the address: the user's browser. ASCII only, as checked.
    std::wstring wide(url.begin(), url.end());
    auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    // A browser that cannot be started is not reported (the toolkit would say
    // so in a box of its own).
    wxLogNull noLog;
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url));
#endif
}
