// Reading a local folder, its order, and the texts of the list's columns.
#include "LocalTestSupport.h"

#include "platform/desktop/MountedFileSystems.h"
#include "ui/LocalFolderListing.h"
#include "ui/SystemImageLists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks what stands behind the local file list: reading a folder into entries, sorting them,
// cutting and joining paths, and the texts for size, type and date. The reading tests build real
// files and links under the fixture's root, let ReadLocalFolder fill a vector and look at the
// entries; the path and text tests feed fixed inputs to plain functions. The locale is the shared
// state to watch: sorting gets a locale object of its own, while the date test switches the
// process's locale and has to put it back.
class LocalFolderListingTest : public CLocalTest {};

// Reduces entries to their names in the same order, so one comparison covers both content and
// order.
std::vector<std::string> Names(const std::vector<LocalEntry>& entries) {
    std::vector<std::string> names;
    for (const LocalEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

// The order is the user's locale's; these cases hold in the C locales.
TEST_F(LocalFolderListingTest, FoldersFirstEachGroupInCollationOrderDotDotAmongFolders) {
    // A separate locale object for collation only; the process's own locale stays as it is.
    // newlocale returns 0 if C.UTF-8 is not there, and the object has to be freed after sorting.
    locale_t collation = ::newlocale(LC_COLLATE_MASK, "C.UTF-8", locale_t(0));
    ASSERT_NE(collation, locale_t(0));
    for (const char* pszFolder : {"!old", "zeta", "Alpha", "beta"})
        fs::create_directories(m_pathRoot / pszFolder);
    for (const char* pszFile : {"!first.txt", "a.txt", "B.txt", ".hidden", "0.bin", "文件.txt"})
        WriteTextFile(m_pathRoot / pszFile);

    std::vector<LocalEntry> entries;
    ASSERT_TRUE(ReadLocalFolder(Root(), entries));
    EXPECT_EQ(entries.front().name, "..") << "the synthetic entry comes first before sorting";
    SortLocalEntries(entries, collation);
    ::freelocale(collation);

    // Within a group the order follows the character codes: '!' (0x21) comes before '.' (0x2E), so
    // "!old" precedes "..", and capitals come before small letters, so "B.txt" precedes "a.txt".
    EXPECT_EQ(Names(entries),
              (std::vector<std::string>{"!old", "..", "Alpha", "beta", "zeta", "!first.txt",
                                        ".hidden", "0.bin", "B.txt", "a.txt", "文件.txt"}));
    // Five folders, ".." among them, take up indexes 0 to 4; the files start at 5.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].IsFolder(), i < 5) << entries[i].name;
}

TEST_F(LocalFolderListingTest, EntriesCarryTheirSizeTimeAndKind) {
    WriteTextFile(m_pathRoot / "five.txt", "12345");
    fs::create_directories(m_pathRoot / "sub");
    fs::create_symlink(m_pathRoot / "sub", m_pathRoot / "link-to-sub");
    fs::create_symlink(m_pathRoot / "nowhere", m_pathRoot / "dangling");
    // A sparse file of 5 GiB: its whole size is shown, not the low 32 bits.
    { std::ofstream big(m_pathRoot / "big.bin"); }
    // Growing the file this way writes no data. Cut to 32 bits, 5 GiB would show as 1 GiB
    // (1,073,741,824).
    fs::resize_file(m_pathRoot / "big.bin", 5ull << 30);
    // The first element is the access time, left unchanged by UTIME_OMIT; the second sets the
    // modification time, which is compared below.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_pathRoot / "five.txt").c_str(), times, 0), 0);

    std::vector<LocalEntry> entries;
    ASSERT_TRUE(ReadLocalFolder(Root(), entries));
    // A missing name is recorded as a failure and gives a default entry, so the remaining checks
    // still run.
    auto find = [&](const std::string& name) {
        for (const LocalEntry& entry : entries) {
            if (entry.name == name)
                return entry;
        }
        ADD_FAILURE() << name << " is not listed";
        return LocalEntry{};
    };
    EXPECT_EQ(find("five.txt").size, 5u);
    EXPECT_EQ(find("five.txt").lastWriteTime, 1700000000);
    EXPECT_EQ(find("five.txt").attributes, kFileAttributeNormal);
    EXPECT_EQ(find("big.bin").size, 5ull << 30);
    EXPECT_TRUE(find("sub").IsFolder());
    EXPECT_TRUE(find("link-to-sub").IsFolder()) << "a link counts as what it leads to";
    EXPECT_FALSE(find("dangling").IsFolder()) << "a dangling link is still listed";
    // The two files, the folder, the two links and "..".
    EXPECT_EQ(entries.size(), 6u);
}

TEST_F(LocalFolderListingTest, AFolderThatCannotBeReadLeavesTheEntriesAlone) {
    WriteTextFile(m_pathRoot / "file.txt");
    fs::create_directories(m_pathRoot / "locked");
    fs::permissions(m_pathRoot / "locked", fs::perms::none);
    // A marker entry: a failed read has to leave the vector untouched, neither cleared nor partly
    // filled.
    std::vector<LocalEntry> entries{{kFileAttributeNormal, 0, 1, "kept"}};
    for (std::string path : {Root() + "/missing", Root() + "/file.txt", std::string()})
        EXPECT_FALSE(ReadLocalFolder(path, entries)) << path;
    // Root reads every folder; nobody else can read a folder without rights.
    if (::geteuid() != 0) {
        EXPECT_FALSE(ReadLocalFolder(Root() + "/locked", entries));
    }
    // The rights have to be back before the folder is read successfully below.
    fs::permissions(m_pathRoot / "locked", fs::perms::owner_all);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");

    // An empty folder shows only "..".
    ASSERT_TRUE(ReadLocalFolder(Root() + "/locked", entries));
    // A successful read replaces the earlier content, so "kept" is gone.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{".."}));
}

TEST_F(LocalFolderListingTest, PathRules) {
    struct Case {
        const char* pszPath;
        const char* pszDropped;
        const char* pszHolder;
        const char* pszParent;
    };
    // DropTrailingSlash takes off one slash at most and leaves "/" whole. The other two cut at the
    // last slash, so "/home/ann/" gives "/home/ann": to go up a level, the trailing slash has to
    // be dropped first. They differ only for "/", which holds itself but has no parent.
    const Case cases[] = {
        {"/", "/", "/", ""},
        {"//", "/", "/", "/"},
        {"/home/ann/", "/home/ann", "/home/ann", "/home/ann"},
        {"/home/ann//", "/home/ann/", "/home/ann/", "/home/ann/"},
        {"/home/ann", "/home/ann", "/home", "/home"},
        {"/tmp", "/tmp", "/", "/"},
        {".", ".", "", ""},
        {"docs/notes", "docs/notes", "docs", "docs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropTrailingSlash(c.pszPath), c.pszDropped) << c.pszPath;
        EXPECT_EQ(FolderOfPath(c.pszPath), c.pszHolder) << c.pszPath;
        EXPECT_EQ(ParentOfFolder(c.pszPath), c.pszParent) << c.pszPath;
    }
    // The slash is added only where the folder does not already end in one.
    EXPECT_EQ(JoinLocalPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinLocalPath("/home/ann", "a.txt"), "/home/ann/a.txt");
    EXPECT_EQ(JoinLocalPath("/home/ann/", "a.txt"), "/home/ann/a.txt");
}

TEST_F(LocalFolderListingTest, SizeAndTypeTexts) {
    // Commas go in every three digits from the right, and the largest value needs all 64 bits
    // unsigned.
    const std::pair<uint64_t, const char*> sizes[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456789, "123,456,789"},
        {5ull << 30, "5,368,709,120"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (auto [size, pszText] : sizes)
        EXPECT_EQ(FormatFileSize(size), pszText) << size;

    // The extension is what follows the last dot of the last path part, in capitals:
    // "archive.tar.Gz" gives "GZ", and the dot in "/d.old" does not count. A name ending in a dot
    // has an empty extension, which leaves the leading space.
    const std::pair<const char*, const char*> fallbacks[] = {
        {"/d/notes", "File"},     {"/d/data.xyz", "XYZ File"},      {"/d/report.", " File"},
        {"/d.old/notes", "File"}, {"/d/archive.tar.Gz", "GZ File"},
    };
    for (auto [pszPath, pszText] : fallbacks) {
        EXPECT_EQ(FileTypeFallbackText(pszPath), pszText) << pszPath;
    }
    // Types the desktop knows nothing of get the fallback; known ones its name.
    EXPECT_EQ(LocalTypeText("/d/data.xyz", false), "XYZ File");
    EXPECT_EQ(LocalTypeText("/d/notes", false), "File");
    EXPECT_EQ(LocalTypeText("/d/report.", false), " File");
    // The exact name depends on the desktop's data and language, so the test asks only for
    // something other than the fallback.
    std::string strText = LocalTypeText("/d/notes.txt", false);
    EXPECT_FALSE(strText.empty());
    EXPECT_NE(strText, "TXT File") << "shared-mime-info names plain text";
    EXPECT_FALSE(LocalTypeText("/d/sub", true).empty());
}

// The date is the locale's; the time is a 24-hour one in every locale, also
// where the locale's own is a 12-hour one with an AM/PM.
TEST_F(LocalFolderListingTest, DatesHaveA24HourClockInEveryLocale) {
    // With a null pointer setlocale only asks. The text is copied, since later setlocale calls may
    // overwrite the returned one.
    const std::string before = std::setlocale(LC_TIME, nullptr);
    int nTried = 0;
    for (const char* pszLocale : {"en_US.UTF-8", "zh_CN.UTF-8", "C.UTF-8", "C"}) {
        if (!std::setlocale(LC_TIME, pszLocale))
            continue; // not installed here
        ++nTried;
        const std::string text = FormatLocalTime(SampleWideTime());
        // A 12-hour clock would show 10:58:58 here.
        EXPECT_NE(text.find("22:58:58"), std::string::npos) << pszLocale << ": " << text;
        EXPECT_EQ(text.find("PM"), std::string::npos) << pszLocale << ": " << text;
        EXPECT_EQ(text.find("下午"), std::string::npos) << pszLocale << ": " << text;
    }
    // The locale belongs to the whole process, so tests that run later would otherwise inherit the
    // last one tried.
    std::setlocale(LC_TIME, before.c_str());
    // "C" is there on every system, so this demands at least one other locale.
    EXPECT_GT(nTried, 1);
}

TEST_F(LocalFolderListingTest, MountedFileSystemsLeavePseudoOnesOut) {
    // Kernel and memory file systems drop out, and so does squashfs, while an overlay root stays.
    // "/home" is listed twice but comes out once.
    const std::vector<MountedFileSystem> listed = {
        {"/proc", "proc"},
        {"/sys", "sysfs"},
        {"/", "overlay"},
        {"/run", "tmpfs"},
        {"/home", "ext4"},
        {"/media/ann/USB STICK", "vfat"},
        {"/snap/core/1", "squashfs"},
        {"/mnt/nfs", "nfs4"},
        {"/home", "ext4"},
        {"/sys/fs/cgroup", "cgroup2"},
        {"/dev/pts", "devpts"},
        {"", "ext4"},
        {"/run/netns", "nsfs", true},
        {"/", "ext4", true},
    };
    EXPECT_EQ(SelectMountedFileSystems(listed),
              (std::vector<std::string>{"/", "/home", "/media/ann/USB STICK", "/mnt/nfs"}));

    // The machine's own mounts vary, so only the root in first place is relied on.
    std::vector<std::string> real = ListMountedFileSystems();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front(), "/");
}

} // namespace
