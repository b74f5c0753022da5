#pragma once

#include <cstdint>
#include <string>

class wxImageList;
class wxBitmap;

// File attribute bits that GetSystemIconIndex looks at.
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeNormal = 0x80;

// The desktop's small file icons, shared by every list of the program: one
// process-wide image list filled on demand from the icon theme, one entry per
// icon. Construction is counted; the lists go when the last object goes. No
// list control ever owns or destroys them. UI thread only, and only once the
// toolkit is up.
class CSystemImageLists {
public:
    CSystemImageLists();
    ~CSystemImageLists();
    CSystemImageLists(const CSystemImageLists&) = delete;
    CSystemImageLists& operator=(const CSystemImageLists&) = delete;

    static wxImageList* GetSystemImageList(bool bSmall);
};

// The small list for a nonzero flag, the large one (made, never filled) for 0.
// Null while no CSystemImageLists exists.
wxImageList* GetSystemImageList(int nSmall);

// The index of the path's icon in the small list: a folder's icon for the
// directory bit (looked up once, the same for every folder), else the icon of
// an ordinary file of that name's type. 0 (a generic file) when no list exists.
int GetSystemIconIndex(const std::string& path, uint32_t attributes);

// The bitmap at an index of the small list (invalid for an unknown index).
wxBitmap GetSystemIconBitmap(int index);
