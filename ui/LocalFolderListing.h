#pragma once

#include "platform/FileAccess.h" // JoinLocalPath
#include "platform/Translation.h"
#include <locale.h>

#include <cstdint>
#include <string>
#include <vector>

// The local list's data and texts, without the window: reading a folder,
// its order, and the texts of its columns. Paths are the file system's bytes
// (UTF-8) with kPathSeparator between names. The root is "/" on Linux; on
// Windows a drive root is held as its letter and colon ("C:").

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// One file or folder of the shown folder.
struct LocalEntry {
    // kFileAttributeDirectory for a folder, else kFileAttributeNormal; on
    // Windows the attribute bits the file system reports.
    uint32_t attributes = 0;
    int64_t lastWriteTime = 0; // seconds since 1970, UTC
    uint64_t size = 0;
    std::string name;

    bool IsFolder() const;
    bool IsParent() const { return name == ".."; }
};

// Reads a folder: the synthetic ".." first, then every entry but "." and ".."
// (hidden ones too), in the order the file system gives them. A symbolic link
// counts as what it leads to. False, with `entries` untouched, when the folder
// cannot be read.
bool ReadLocalFolder(const std::string& folder, std::vector<LocalEntry>& entries);

#ifdef _WIN32
// Folders first, then files, each group in the user's order for text
// (lstrcmpW: locale-aware, case-sensitive); ".." is ordered as any other folder.
void SortLocalEntries(std::vector<LocalEntry>& entries);
#else
// The user's collation order as the environment names it (LC_ALL,
// LC_COLLATE, LANG), whatever locale the program itself runs in.
locale_t UserCollation();

// Folders first, then files, each group in the collation order (strcoll);
// ".." is ordered as any other folder.
void SortLocalEntries(std::vector<LocalEntry>& entries, locale_t collation = UserCollation());
#endif

// Drops one trailing separator; on Linux not from the root "/" itself. On
// Windows "C:\" becomes "C:".
std::string DropTrailingSlash(const std::string& path);

// The folder that holds `path`: up to its last separator (on Linux "/" for
// "/name"), or "" when it has none (so "" for "C:").
std::string FolderOfPath(const std::string& path);

// Where ".." of `folder` leads: its holder, or "" from the root.
std::string ParentOfFolder(const std::string& folder);

// "1,234,567": decimal with "," between groups of three digits, no unit.
std::string FormatFileSize(uint64_t size);

// The type text when the desktop has no name for a type: the text after the
// name's last "." in upper case and " File" ("XYZ File", " File" for a name
// ending in "."), or "File" for a name without ".".
std::string FileTypeFallbackText(const std::string& path);

// The type text of ".." (and of any folder where the desktop names none).
inline constexpr const char* kFolderTypeText = TR_NOOP("文件夹");

// The type column's text (UTF-8): the desktop's description of the type the
// name gives, else the fallback.
std::string LocalTypeText(const std::string& path, bool bFolder);

// The local date the locale's way and a 24-hour time ("%x %H:%M:%S"), in the
// locale's encoding.
std::string FormatLocalTime(int64_t time);
// A time whose text is about the widest FormatLocalTime gives (late in the day,
// late in the year), to size the date column by.
int64_t SampleWideTime();
