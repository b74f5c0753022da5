#include "ui/SystemImageLists.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The shell's headers need the types windows.h declares.
#include <commctrl.h>
#include <shellapi.h>

#include "platform/WideText.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/imaglist.h>

#include <map>
#include <memory>

namespace {

// With SHGFI_USEFILEATTRIBUTES the shell goes by the name and attributes passed in and does not
// need the file to exist, which is why bare names such as ".txt" work below.
constexpr UINT kSmallListFlags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON;
constexpr UINT kLargeListFlags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES;

// A wrapper around one of the shell's own image lists: letting it go detaches
// it, so the list itself, which belongs to the shell, lives on.
class CShellImageList : public wxImageList {
public:
    // With SHGFI_SYSICONINDEX the call returns the handle of the system image list, and the sample
    // name merely serves to get it. A failed call leaves the handle null, which IsAttached
    // reports. CLR_NONE makes the icons draw without a background colour.
    explicit CShellImageList(UINT flags) {
        SHFILEINFOW info{};
        m_hImageList = reinterpret_cast<WXHIMAGELIST>(
            ::SHGetFileInfoW(L".txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags));
        if (m_hImageList)
            ImageList_SetBkColor(reinterpret_cast<HIMAGELIST>(m_hImageList), CLR_NONE);
    }
    // This body runs before the base destructor, which would otherwise destroy the list behind the
    // handle.
    ~CShellImageList() override { m_hImageList = nullptr; }
    bool IsAttached() const { return m_hImageList != nullptr; }
};

struct SharedLists {
    std::unique_ptr<CShellImageList> pSmall;
    std::unique_ptr<CShellImageList> pLarge;
    // The shell names an icon per extension; its index is asked once.
    std::map<std::wstring, int> mapByExtension;
    // What the lists draw, made once per index.
    std::map<int, wxBitmap> mapBitmaps;
    int nFolderIndex = -1;
};

int g_nListUsers = 0;
SharedLists* g_pLists = nullptr;

// A failed query gives index 0, and the callers cache it like any other answer.
int ShellIconIndex(const std::wstring& path, DWORD attributes) {
    SHFILEINFOW info{};
    if (!::SHGetFileInfoW(path.c_str(), attributes, &info, sizeof info, kSmallListFlags))
        return 0;
    return info.iIcon;
}

// Only the extension counts for an ordinary file (SHGFI_USEFILEATTRIBUTES).
std::wstring ExtensionOf(const std::wstring& path) {
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    std::wstring::size_type dot = path.find_last_of(L'.');
    // A dot before the last separator belongs to a folder: in "C:\a.b\readme" the dot is at 4 and
    // the slash at 6, so there is no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return std::wstring();
    // The dot is kept, so "A.TXT" gives ".txt". Lower case lets "A.TXT" and "b.txt" share one
    // cache entry.
    std::wstring extension = path.substr(dot);
    ::CharLowerBuffW(extension.data(), static_cast<DWORD>(extension.size()));
    return extension;
}

} // namespace

CSystemImageLists::CSystemImageLists() {
    if (g_nListUsers++ > 0)
        return;
    g_pLists = new SharedLists;
    g_pLists->pSmall = std::make_unique<CShellImageList>(kSmallListFlags);
    g_pLists->pLarge = std::make_unique<CShellImageList>(kLargeListFlags);
}

CSystemImageLists::~CSystemImageLists() {
    if (--g_nListUsers > 0)
        return;
    delete g_pLists;
    g_pLists = nullptr;
}

wxImageList* CSystemImageLists::GetSystemImageList(bool bSmall) {
    if (!g_pLists)
        return nullptr;
    CShellImageList* pList = bSmall ? g_pLists->pSmall.get() : g_pLists->pLarge.get();
    // A wrapper that got no handle is reported as null, so callers need not know about IsAttached.
    return pList->IsAttached() ? pList : nullptr;
}

wxImageList* GetSystemImageList(int nSmall) {
    return CSystemImageLists::GetSystemImageList(nSmall != 0);
}

int GetSystemIconIndex(const std::string& path, uint32_t attributes) {
    if (!g_pLists)
        return 0;
    std::wstring wide;
    if (!Utf8ToWide(path, wide))
        wide.clear();
    if (attributes & kFileAttributeDirectory) {
        // Every folder gets the one folder icon, also one with an icon of its own.
        // (".." of a drive root has an empty path.)
        if (g_pLists->nFolderIndex < 0)
            g_pLists->nFolderIndex = ShellIconIndex(wide.empty() ? std::wstring(L"folder") : wide,
                                                    FILE_ATTRIBUTE_DIRECTORY);
        return g_pLists->nFolderIndex;
    }
    std::wstring extension = ExtensionOf(wide);
    auto found = g_pLists->mapByExtension.find(extension);
    if (found != g_pLists->mapByExtension.end())
        return found->second;
    int index = ShellIconIndex(extension.empty() ? std::wstring(L"file") : extension,
                               FILE_ATTRIBUTE_NORMAL);
    g_pLists->mapByExtension.emplace(extension, index);
    return index;
}

wxBitmap GetSystemIconBitmap(int index) {
    wxImageList* pList = CSystemImageLists::GetSystemImageList(true);
    if (!pList || index < 0 || index >= pList->GetImageCount())
        return wxBitmap();
    auto found = g_pLists->mapBitmaps.find(index);
    if (found != g_pLists->mapBitmaps.end())
        return found->second;
    wxBitmap bitmap;
    // ImageList_GetIcon creates a new icon that the caller must free. On success wxIcon takes it
    // over; otherwise it is destroyed here.
    HICON icon = ImageList_GetIcon(reinterpret_cast<HIMAGELIST>(pList->GetHIMAGELIST()), index,
                                   ILD_TRANSPARENT);
    if (icon) {
        wxIcon wrapped;
        if (wrapped.CreateFromHICON(icon))
            bitmap = wxBitmap(wrapped);
        else
            ::DestroyIcon(icon);
    }
    // An invalid bitmap is stored as well, so a failed index is not tried again while the lists
    // live.
    g_pLists->mapBitmaps.emplace(index, bitmap);
    return bitmap;
}
