/*
 * Supplies the rows of a local folder and the texts shown for them. ReadLocalFolder builds the
 * entries and SortLocalEntries orders them, by sorting a list of indices against comparison keys
 * prepared once per name and then moving the entries into place. The path functions cut at the
 * last separator, and the text functions fall back to simpler wording when the system has no name
 * for a type. Sorting, type texts and time conversion have separate Windows and other versions. No
 * window is needed, and the only state kept between calls is the collation locale.
 */
#include "ui/LocalFolderListing.h"

#include "ui/SystemImageLists.h"
#include "ui/Translation.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/WideText.h"
#else
#include "platform/desktop/DesktopFileTypes.h"
#endif

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <numeric>

// Tests the one bit, since on Windows other attribute bits can be set beside it.
bool LocalEntry::IsFolder() const {
    return attributes & kFileAttributeDirectory;
}

// The rows are built in a local vector and moved out at the end, so the caller's old rows stay
// whole until the new ones are complete.
bool ReadLocalFolder(const std::string& folder, std::vector<LocalEntry>& entries) {
    std::vector<FolderEntry> found;
    if (!ReadFolderEntries(folder, found))
        return false;
    std::vector<LocalEntry> read;
    read.reserve(found.size() + 1);
    read.push_back({kFileAttributeDirectory, 0, 0, ".."});
    for (FolderEntry& entry : found) {
        // Elsewhere than on Windows the list knows only folder and file.
        const uint32_t kind = entry.bFolder ? kFileAttributeDirectory : kFileAttributeNormal;
        // Attributes of 0 mean none were reported, and the kind stands in. Nanoseconds are cut to
        // whole seconds: 1,500,000,000 becomes 1.
        read.push_back({entry.nAttributes ? entry.nAttributes : kind,
                        entry.nModifiedNs / 1000000000, entry.nSize, std::move(entry.strName)});
    }
    entries = std::move(read);
    return true;
}

namespace {

// Puts the entries in the order of their indices in `order`.
void ApplyOrder(std::vector<LocalEntry>& entries, const std::vector<uint32_t>& order) {
    // Entries are moved out by index, so `order` must hold each index exactly once; a repeated one
    // would yield an entry already emptied.
    std::vector<LocalEntry> sorted;
    sorted.reserve(order.size());
    for (uint32_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

} // namespace

#ifdef _WIN32

void SortLocalEntries(std::vector<LocalEntry>& entries) {
    // lstrcmpW is the user's locale-aware comparison; the names are turned
    // into UTF-16 once, not on every comparison.
    const size_t nCount = entries.size();
    std::vector<std::wstring> wide(nCount);
    for (size_t i = 0; i < nCount; ++i)
        Utf8ToWide(entries[i].name, wide[i]);
    std::vector<uint32_t> order(nCount);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting indices keeps `wide` and `entries` lined up, as neither moves until ApplyOrder.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        bool bFolderA = entries[a].IsFolder(), bFolderB = entries[b].IsFolder();
        if (bFolderA != bFolderB)
            return bFolderA;
        int nCompare = ::lstrcmpW(wide[a].c_str(), wide[b].c_str());
        if (nCompare != 0)
            return nCompare < 0;
        // Different names can compare equal in the locale. std::sort is not stable, so the bytes
        // decide and the order stays the same from one read to the next.
        return entries[a].name < entries[b].name;
    });
    ApplyOrder(entries, order);
}

#else

// The environment is read on the first call only, and the locale is kept for the life of the
// process. If the locale it names cannot be loaded, "C" gives plain byte order.
locale_t UserCollation() {
    static locale_t s_collation = [] {
        locale_t collation = ::newlocale(LC_COLLATE_MASK, "", locale_t(0));
        return collation ? collation : ::newlocale(LC_COLLATE_MASK, "C", locale_t(0));
    }();
    return s_collation;
}

void SortLocalEntries(std::vector<LocalEntry>& entries, locale_t collation) {
    // strcoll on every comparison is slow for big folders: each name's sort key
    // is made once, and the keys compare as bytes.
    const size_t nCount = entries.size();
    // The keys lie end to end in one buffer. Spans hold offsets, not pointers, because growing the
    // buffer may move it.
    std::string keys;
    std::vector<std::pair<size_t, size_t>> spans(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        const std::string& name = entries[i].name;
        size_t nOffset = keys.size();
        // A first guess at the key's length that usually saves a second call: a 10-byte name gets
        // 56 bytes.
        size_t nRoom = name.size() * 4 + 16;
        keys.resize(nOffset + nRoom);
        size_t nLength = ::strxfrm_l(keys.data() + nOffset, name.c_str(), nRoom, collation);
        // strxfrm_l returns the length needed without the terminator. At nRoom or more the key did
        // not fit and the buffer's content is unusable, so it is made again with exact room: a
        // length of 60 gets 61 bytes.
        if (nLength >= nRoom) {
            keys.resize(nOffset + nLength + 1);
            ::strxfrm_l(keys.data() + nOffset, name.c_str(), nLength + 1, collation);
        }
        // Cuts the unused room and the terminator, so the next key starts right after this one.
        keys.resize(nOffset + nLength);
        spans[i] = {nOffset, nLength};
    }
    std::vector<uint32_t> order(nCount);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        bool bFolderA = entries[a].IsFolder(), bFolderB = entries[b].IsFolder();
        if (bFolderA != bFolderB)
            return bFolderA;
        auto [offA, lenA] = spans[a];
        auto [offB, lenB] = spans[b];
        int nCompare = std::memcmp(keys.data() + offA, keys.data() + offB, std::min(lenA, lenB));
        if (nCompare != 0)
            return nCompare < 0;
        // When one key is the start of the other, the shorter goes first, as in a string
        // comparison.
        if (lenA != lenB)
            return lenA < lenB;
        // Equal keys do not prove equal names; the bytes settle the order, which std::sort would
        // otherwise leave open.
        return entries[a].name < entries[b].name;
    });
    ApplyOrder(entries, order);
}

#endif

// "/home/" becomes "/home", and "/home//" becomes "/home/".
std::string DropTrailingSlash(const std::string& path) {
#ifdef _WIN32
    // Only one: a drive root is held without its backslash.
    if (!path.empty() && path.back() == kPathSeparator)
#else
    if (path.size() > 1 && path.back() == kPathSeparator)
#endif
        return path.substr(0, path.size() - 1);
    return path;
}

std::string FolderOfPath(const std::string& path) {
    std::string::size_type slash = path.find_last_of(kPathSeparator);
    if (slash == std::string::npos)
        return std::string();
#ifndef _WIN32
    // For "/name" the cut below would give "", which ParentOfFolder uses to mean there is nothing
    // above.
    if (slash == 0)
        return std::string("/");
#endif
    return path.substr(0, slash);
}

std::string ParentOfFolder(const std::string& folder) {
#ifndef _WIN32
    // Needed because FolderOfPath gives "/" for "/" itself, and the root would then appear to be
    // its own parent.
    if (folder == "/")
        return std::string();
#endif
    return FolderOfPath(folder);
}

std::string FormatFileSize(uint64_t size) {
    std::string digits = std::to_string(size);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three. For 1234567 that is at i
        // = 1 (six left) and i = 4 (three left): "1,234,567". The test on i keeps "123" from
        // starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string FileTypeFallbackText(const std::string& path) {
    // The folder part is cut off first, so that a dot in a folder's name is not taken for the
    // extension: "/a.b/readme" gives "File".
    std::string::size_type slash = path.find_last_of(kPathSeparator);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return "File";
    std::string extension = name.substr(dot + 1);
    // Only ASCII letters are raised; the bytes of other UTF-8 characters pass unchanged.
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return extension + " File";
}

#ifdef _WIN32

std::string LocalTypeText(const std::string& path, bool bFolder) {
    // The shell's name for the item itself (attributes 0, no
    // SHGFI_USEFILEATTRIBUTES), asked afresh on every request.
    std::wstring wide;
    SHFILEINFOW info{};
    // A path that cannot be converted, a failed query and an empty type name all lead to the
    // fallback below.
    if (Utf8ToWide(path, wide) &&
        ::SHGetFileInfoW(wide.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME) && info.szTypeName[0])
        return WideToUtf8(info.szTypeName, std::wcslen(info.szTypeName));
    return bFolder ? std::string(Translate(kFolderTypeText)) : FileTypeFallbackText(path);
}

std::string FormatLocalTime(int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // A time that cannot be converted gives an empty text.
    if (::localtime_s(&local, &t) != 0)
        return std::string();
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof buffer, "%x %H:%M:%S", &local);
    return std::string(buffer, n);
}

#else

namespace {

// In the window's language, which the environment's may not be (the window is
// Chinese under "C.UTF-8"); the environment's where the type files have none.
std::string TypeDescription(const std::string& type) {
    // An empty answer for the window's language leads to the second lookup, so the result is empty
    // only when both are.
    const std::string shown = ContentTypeDescriptionIn(type, WindowLanguage().utf8_string());
    return shown.empty() ? ContentTypeDescription(type) : shown;
}

} // namespace

std::string LocalTypeText(const std::string& path, bool bFolder) {
    if (bFolder) {
        std::string description = TypeDescription(kFolderContentType);
        return description.empty() ? std::string(Translate(kFolderTypeText)) : description;
    }
    // The type is guessed from the last name alone, without the folders before it.
    std::string::size_type slash = path.find_last_of(kPathSeparator);
    std::string type = GuessContentType(slash == std::string::npos ? path : path.substr(slash + 1));
    // The desktop's name for "no idea" says nothing the fallback does not.
    std::string description =
        type == "application/octet-stream" ? std::string() : TypeDescription(type);
    return description.empty() ? FileTypeFallbackText(path) : description;
}

std::string FormatLocalTime(int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return std::string();
    char buffer[128];
    // The locale's date, and a 24-hour time: the locale's own time may be a
    // 12-hour one with an AM/PM that makes the column wider.
    size_t n = std::strftime(buffer, sizeof buffer, "%x %H:%M:%S", &local);
    return std::string(buffer, n);
}

#endif

// mktime reads the fields as local time, so FormatLocalTime turns the result back into 28 December
// 2028, 22:58:58, whatever the time zone.
int64_t SampleWideTime() {
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 11 is December.
    local.tm_year = 2028 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 28;
    local.tm_hour = 22;
    local.tm_min = 58;
    local.tm_sec = 58;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}
