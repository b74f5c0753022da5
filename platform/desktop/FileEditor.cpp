#include "platform/desktop/FileEditor.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/WideText.h"

std::string OpenFileForEditing(const std::string& path, bool& bNoApplication) {
    bNoApplication = false;
    std::wstring wide;
    if (!Utf8ToWide(path, wide))
        return path + "：不是有效的路径";
    DWORD error = 0;
    for (const wchar_t* verb : {L"edit", L"open"}) {
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof(info);
        // No box of the shell's own: the caller tells the user.
        info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = verb;
        info.lpFile = wide.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (::ShellExecuteExW(&info))
            return std::string();
        error = ::GetLastError();
        // Only a type without an edit verb goes on to "open".
        if (error != ERROR_NO_ASSOCIATION)
            break;
    }
    bNoApplication = error == ERROR_NO_ASSOCIATION;
    return SystemErrorText(error);
}

#else

#include "platform/desktop/DesktopApps.h"

std::string OpenFileForEditing(const std::string& path, bool& bNoApplication) {
    bNoApplication = false;
    const std::vector<FileActionFailure> failures = OpenWithDefaultApps({path});
    if (failures.empty())
        return std::string();
    bNoApplication = failures.front().bNoApplication;
    return failures.front().strReason;
}

#endif
