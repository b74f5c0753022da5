#include "platform/desktop/FileEditor.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <shlwapi.h>

#include <iterator>

#include "platform/WideText.h"

namespace {

// Whether the shell has a command for `verb` (null: the type's default) on
// files of this name's type.
bool HasShellCommand(const std::wstring& file, const wchar_t* verb) {
    const wchar_t* extension = ::PathFindExtensionW(file.c_str());
    if (!*extension)
        return false;
    wchar_t command[2048];
    DWORD size = DWORD(std::size(command));
    return ::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, extension, verb, command, &size) ==
           S_OK;
}

} // namespace

std::string OpenFileForEditing(const std::string& path, bool& bNoApplication) {
    bNoApplication = false;
    std::wstring wide;
    if (!Utf8ToWide(path, wide))
        return path + "：不是有效的路径";
    // Asked first: for a type without an edit verb the shell does not say so
    // the same way everywhere (Wine tries the file as a program).
    const bool bEditVerb = HasShellCommand(wide, L"edit");
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // No box of the shell's own: the caller tells the user.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = bEditVerb ? L"edit" : nullptr; // else the type's own default, "open"
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info))
        return std::string();
    const DWORD error = ::GetLastError();
    bNoApplication =
        error == ERROR_NO_ASSOCIATION || (!bEditVerb && !HasShellCommand(wide, nullptr));
    // Some of the shell's sentences name the file as an insert ("%1").
    std::string why = SystemErrorText(error);
    for (size_t at; (at = why.find("%1")) != std::string::npos;)
        why.replace(at, 2, path);
    return why;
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
