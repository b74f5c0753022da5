/*
 * Finds small icons for files and folders in the desktop's icon theme and hands them out as
 * indexes into one shared image list. A path is reduced to its file name, the name to a content
 * type, and the type to the first of its icon names that the theme can supply. Results are cached
 * at each of these last two steps, so a repeated type costs one map lookup. The lists exist while
 * at least one CSystemImageLists object lives, and the free functions give neutral results without
 * one.
 */
#include "ui/SystemImageLists.h"

#include "platform/desktop/DesktopFileTypes.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

// Two caches lead to the same indexes: content types that resolve to the same icon name share one
// entry of pSmall. A negative nFolderIndex means that the folder icon has not been looked up yet.
struct SharedLists {
    std::unique_ptr<wxImageList> pSmall;
    std::unique_ptr<wxImageList> pLarge;
    std::map<std::string, int> mapByIconName;
    std::map<std::string, int> mapByContentType;
    int nFolderIndex = -1;
};

int g_nListUsers = 0;
SharedLists* g_pLists = nullptr;

wxBitmap LoadThemeIcon(const std::string& name) {
    return wxArtProvider::GetBitmap(wxString::FromUTF8(name), wxART_LIST,
                                    wxSize(kSmallIcon, kSmallIcon));
}

// The index of a theme icon in the small list, added on first use.
int IndexOfIcon(const std::string& name, const wxBitmap& bitmap) {
    // The name is the key, so for a name already listed the bitmap passed in is ignored.
    auto found = g_pLists->mapByIconName.find(name);
    if (found != g_pLists->mapByIconName.end())
        return found->second;
    wxBitmap icon = bitmap;
    if (!icon.IsOk()) {
        // No theme at all: an empty cell still keeps the rows aligned.
        wxImage blank(kSmallIcon, kSmallIcon);
        // The alpha channel must exist before GetAlpha can return a buffer. It holds one byte per
        // pixel, 16 * 16 = 256 here, and zero makes the pixel fully transparent.
        blank.InitAlpha();
        memset(blank.GetAlpha(), 0, kSmallIcon * kSmallIcon);
        icon = wxBitmap(blank);
    }
    // A theme may return another size than asked for, and the entries of an image list must match
    // its cell size.
    if (icon.GetWidth() != kSmallIcon || icon.GetHeight() != kSmallIcon) {
        wxImage image = icon.ConvertToImage();
        icon = wxBitmap(image.Rescale(kSmallIcon, kSmallIcon, wxIMAGE_QUALITY_HIGH));
    }
    int index = g_pLists->pSmall->Add(icon);
    g_pLists->mapByIconName.emplace(name, index);
    return index;
}

int IndexOfGenericFile() {
    return IndexOfIcon(
        "sitedock-generic-file",
        wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_LIST, wxSize(kSmallIcon, kSmallIcon)));
}

int IndexOfContentType(const std::string& contentType) {
    auto found = g_pLists->mapByContentType.find(contentType);
    if (found != g_pLists->mapByContentType.end())
        return found->second;
    // The names are tried in the order given, and the first with a valid bitmap wins. If none has
    // one, the generic file icon is used, and that outcome is cached too, so the theme is not
    // searched again for this type.
    int index = -1;
    for (const std::string& name : ContentTypeIconNames(contentType)) {
        wxBitmap bitmap = LoadThemeIcon(name);
        if (bitmap.IsOk()) {
            index = IndexOfIcon(name, bitmap);
            break;
        }
    }
    if (index < 0)
        index = IndexOfGenericFile();
    g_pLists->mapByContentType.emplace(contentType, index);
    return index;
}

} // namespace

CSystemImageLists::CSystemImageLists() {
    // The old count decides: the first object sees 0 and builds the lists, a second sees 1 and
    // returns.
    if (g_nListUsers++ > 0)
        return;
    g_pLists = new SharedLists;
    g_pLists->pSmall = std::make_unique<wxImageList>(kSmallIcon, kSmallIcon, true);
    g_pLists->pLarge = std::make_unique<wxImageList>(kLargeIcon, kLargeIcon, true);
    // Index 0 is the generic file, what an unknown type shows.
    IndexOfGenericFile();
}

CSystemImageLists::~CSystemImageLists() {
    // Here the new count decides: going from 2 to 1 keeps the lists, going from 1 to 0 deletes
    // them. Pointers handed out by GetSystemImageList are invalid after that.
    if (--g_nListUsers > 0)
        return;
    delete g_pLists;
    g_pLists = nullptr;
}

wxImageList* CSystemImageLists::GetSystemImageList(bool bSmall) {
    if (!g_pLists)
        return nullptr;
    return bSmall ? g_pLists->pSmall.get() : g_pLists->pLarge.get();
}

wxImageList* GetSystemImageList(int nSmall) {
    return CSystemImageLists::GetSystemImageList(nSmall != 0);
}

int GetSystemIconIndex(const std::string& path, uint32_t attributes) {
    if (!g_pLists)
        return 0;
    if (attributes & kFileAttributeDirectory) {
        if (g_pLists->nFolderIndex < 0) {
            int index = -1;
            for (const std::string& name : ContentTypeIconNames(kFolderContentType)) {
                wxBitmap bitmap = LoadThemeIcon(name);
                if (bitmap.IsOk()) {
                    index = IndexOfIcon(name, bitmap);
                    break;
                }
            }
            if (index < 0)
                index = IndexOfIcon("sitedock-folder",
                                    wxArtProvider::GetBitmap(wxART_FOLDER, wxART_LIST,
                                                             wxSize(kSmallIcon, kSmallIcon)));
            g_pLists->nFolderIndex = index;
        }
        return g_pLists->nFolderIndex;
    }
    // Only the name counts: the file need not exist, and nothing on disk is read.
    std::string::size_type slash = path.find_last_of('/');
    // "/home/a/b.txt" gives "b.txt", and a path without a slash is used whole.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return IndexOfContentType(GuessContentType(name));
}

wxBitmap GetSystemIconBitmap(int index) {
    wxImageList* pList = CSystemImageLists::GetSystemImageList(true);
    if (!pList || index < 0 || index >= pList->GetImageCount())
        return wxBitmap();
    return pList->GetBitmap(index);
}
