/*
 * Finds the user's documents and network folders and turns pasted file addresses into local paths,
 * once through the Windows shell and once through wxWidgets and GIO. Folder lookups answer with an
 * empty string when the shell or the environment names none, and an address that cannot be
 * converted comes back as it was typed. HasNetworkView checks what OpenNetworkView relies on, but
 * a launch can still fail and then gives its reason.
 */
#include "platform/desktop/SpecialFolders.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "platform/WideText.h"

#include <cwchar>

namespace {

// The shell's own folder for `csidl`; "" when it cannot name one.
std::string ShellFolder(int csidl) {
    wchar_t path[MAX_PATH];
    // Only S_OK counts: on any other result the buffer is not read.
    if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return {};
    return WideToUtf8(path, std::wcslen(path));
}

} // namespace

std::string GetDocumentsFolder() {
    return ShellFolder(CSIDL_PERSONAL);
}

std::string GetNetworkFolder() {
    return ShellFolder(CSIDL_NETHOOD);
}

std::string LocalPathFromPastedText(const std::string& text) {
    std::wstring wide;
    if (!text.starts_with("file:") || !Utf8ToWide(text, wide))
        return text;
    wchar_t path[MAX_PATH * 4];
    // Goes in as the buffer's size in characters and comes back as the path's length without the
    // closing null, so it can serve as the length below.
    DWORD n = static_cast<DWORD>(std::size(path));
    if (::PathCreateFromUrlW(wide.c_str(), path, &n, 0) != S_OK)
        return text;
    return WideToUtf8(path, n);
}

#else

#include <gio/gio.h>
#include <wx/stdpaths.h>

#include <cstdlib>
#include <cstring>

std::string GetDocumentsFolder() {
    return wxStandardPaths::Get().GetDocumentsDir().utf8_string();
}

std::string GetNetworkFolder() {
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (!pszRuntime || !*pszRuntime)
        return std::string();
    return std::string(pszRuntime) + "/gvfs";
}

bool HasNetworkView() {
    bool bScheme = false;
    const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes)
        bScheme = bScheme || std::strcmp(*schemes, "network") == 0;
    if (!bScheme)
        return false;
    GAppInfo* pApp = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!pApp)
        return false;
    // Only the existence of a handler matters, so the reference is given back at once.
    g_object_unref(pApp);
    return true;
}

std::string OpenNetworkView() {
    GError* pError = nullptr;
    if (g_app_info_launch_default_for_uri("network:///", nullptr, &pError))
        return std::string();
    std::string strReason = pError ? pError->message : "unknown error";
    g_clear_error(&pError);
    return strReason;
}

std::string LocalPathFromPastedText(const std::string& text) {
    if (!text.starts_with("file://"))
        return text;
    gchar* pszPath = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (!pszPath)
        return text;
    std::string path(pszPath);
    g_free(pszPath);
    return path;
}

#endif
