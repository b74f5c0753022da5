// The sync core's local side on the system it runs on: hashes, the local tree,
// the folders and files it writes, the upload record. The same cases run on
// Linux and, cross-built, under Wine.
#include "ops/sync/ContentHash.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "platform/FileAccess.h"
#include "platform/FolderCase.h"
#include "platform/LocalFileHandle.h"
#include "platform/LocalTreeReader.h"
#include "platform/TextCodec.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The parent folders are made first because an ofstream creates a file but never a folder. The
// stream is a temporary, so it closes at the end of its statement and the bytes can be read back
// on the next line.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(Utf8Path(path).parent_path());
    std::ofstream(Utf8Path(path), std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// bytes also proves that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that a text-mode stream would change on Windows.
const std::string kAwkwardBytes = std::string("\r\n\x1A\n\0\xFF", 6) + std::string(200000, 'x');

// Local paths as the system writes them: Windows parts names at both
// separators and writes "\\"; elsewhere only "/" parts them.
TEST(LocalFilesTest, LocalPathsAreSplitAndWrittenTheSystemsWay) {
#ifdef _WIN32
    const bool bWindows = true;
#else
    const bool bWindows = false;
#endif
    const struct {
        const char* path;
        const char *name, *nameElsewhere;
        const char* native; // on Windows; elsewhere the path as it is
    } cases[] = {
        {"C:\\网站\\首页.htm", "首页.htm", "C:\\网站\\首页.htm", "C:\\网站\\首页.htm"},
        {"C:/网站/图片/图.gif", "图.gif", "图.gif", "C:\\网站\\图片\\图.gif"},
        {"C:\\网站/大文件.bin", "大文件.bin", "大文件.bin", "C:\\网站\\大文件.bin"},
        {"/home/ann/a\\b.txt", "b.txt", "a\\b.txt", "\\home\\ann\\a\\b.txt"},
        {"plain.txt", "plain.txt", "plain.txt", "plain.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalFileName(c.path), bWindows ? c.name : c.nameElsewhere) << c.path;
        EXPECT_EQ(NativeLocalPath(c.path), bWindows ? c.native : c.path) << c.path;
    }
    // A typed folder with "/" and a name joined to it: one form, no mixed path.
    EXPECT_EQ(JoinLocalPath(NativeLocalPath("C:/ascii/"), "cli-hello.txt"),
              bWindows ? "C:\\ascii\\cli-hello.txt" : "C:/ascii/cli-hello.txt");
    EXPECT_EQ(JoinLocalPath("C:", "网站/图片/图.gif"),
              bWindows ? "C:\\网站\\图片\\图.gif" : "C:/网站/图片/图.gif");
    EXPECT_EQ(JoinLocalPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinLocalPath("", "a/b"), bWindows ? "a\\b" : "a/b");
}

// The reasons the system gives are UTF-8 sentences of one line, a Chinese
// name's file found by its UTF-8 path.
TEST(LocalFilesTest, AFileIsLookedAtByItsUtf8PathAndTheSystemsReasonIsOneLine) {
    CTempFolder temp;
    const std::string folder = JoinLocalPath(temp.Path(), "网站");
    WriteFile(JoinLocalPath(folder, "大文件.bin"), kAwkwardBytes);
    EXPECT_EQ(RegularFileProblem(JoinLocalPath(folder, "大文件.bin")), "");
    EXPECT_EQ(RegularFileProblem(folder), "不是普通文件");
    uint64_t size = 0;
    int64_t modified = 0;
    ASSERT_TRUE(StatRegularFile(JoinLocalPath(folder, "大文件.bin"), size, modified));
    EXPECT_EQ(size, kAwkwardBytes.size());
    for (const std::string& why :
         {RegularFileProblem(JoinLocalPath(folder, "没有.bin")), ErrnoText(ENOENT)}) {
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << why;
        std::string service;
        EXPECT_TRUE(Utf8ToService(why, service)) << "not UTF-8: " << why;
    }
    std::string resolved, reason;
    EXPECT_EQ(ResolveFolder(JoinLocalPath(folder, "没有"), resolved, reason),
              FolderCheck::Unreadable);
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    ASSERT_EQ(ResolveFolder(folder, resolved, reason), FolderCheck::Folder) << reason;
    EXPECT_EQ(LocalFileName(resolved), "网站");
    EXPECT_EQ(NativeLocalPath(resolved), resolved);
}

// Windows (and Wine's drives) take names that differ only in case for one;
// Linux's file systems do not. The probe tells which, and leaves nothing.
TEST(LocalFilesTest, TheProbeTellsWhetherTheFolderIgnoresCase) {
#ifdef _WIN32
    const bool bIgnores = true;
#else
    const bool bIgnores = false;
#endif
    CTempFolder folder;
    EXPECT_EQ(FolderIgnoresCase(folder.Path()), bIgnores);
    EXPECT_TRUE(std::filesystem::is_empty(Utf8Path(folder.Path()))) << "the probe file stayed";
    // A folder still to be made is judged by the one it will be made in.
    EXPECT_EQ(FolderIgnoresCase(folder.Path() + "/备份/新的"), bIgnores);
    EXPECT_FALSE(std::filesystem::exists(Utf8Path(folder.Path() + "/备份")));
    // A name the folder holds tells without writing.
    WriteFile(folder.Path() + "/图片/Logo.png", "png");
    EXPECT_EQ(FolderIgnoresCase(folder.Path(), "图片/Logo.png", false), bIgnores);

    const std::pair<const char*, const char*> turned[] = {
        {"Readme.txt", "Readme.txT"}, {"a/b", "a/B"}, {"图片/首页", "图片/首页"}, {"X.中", "x.中"}};
    for (const auto& [name, other] : turned)
        EXPECT_EQ(WithOtherCase(name), other) << name;
}

TEST(LocalFilesTest, HashesAreTheStandardSha256OfTheExactBytes) {
    EXPECT_EQ(HashBytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HashBytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    CTempFolder temp;
    const std::string path = temp.Path() + "/文件.bin";
    WriteFile(path, kAwkwardBytes);
    std::string hash, error;
    ASSERT_TRUE(HashFile(path, hash, error)) << error;
    // Hashing from disk and from memory must agree, or a stored hash could not be compared with a
    // fresh one. A read that translated line ends or stopped at 0x1A or at the zero byte would
    // give another hash.
    EXPECT_EQ(hash, HashBytes(kAwkwardBytes));

    EXPECT_FALSE(HashFile(temp.Path() + "/missing", hash, error));
    EXPECT_FALSE(error.empty());
}

TEST(LocalFilesTest, TheTreeListsEveryFileAndFolderInNameOrderWithTheirStamps) {
    CTempFolder temp;
    WriteFile(temp.Path() + "/b.html", "bb");
    WriteFile(temp.Path() + "/a/文.html", "wen");
    WriteFile(temp.Path() + "/a/sub/x.bin", kAwkwardBytes);
    std::filesystem::create_directories(Utf8Path(temp.Path() + "/空"));

    LocalTree tree;
    std::string error;
    ASSERT_TRUE(ReadLocalTree(temp.Path(), tree, error)) << error;
    EXPECT_TRUE(tree.arrProblems.empty());
    ASSERT_EQ(tree.arrFiles.size(), 3u);
    EXPECT_EQ(tree.arrFiles[0].strRelative, "b.html");
    EXPECT_EQ(tree.arrFiles[0].nSize, 2u);
    EXPECT_EQ(tree.arrFiles[1].strRelative, "a/文.html");
    EXPECT_EQ(tree.arrFiles[2].strRelative, "a/sub/x.bin");
    EXPECT_EQ(tree.arrFiles[2].nSize, kAwkwardBytes.size());
    EXPECT_EQ(tree.arrFolders, (std::vector<std::string>{"a/", "a/sub/", "空/"}));

    // The tree and a single look at a file agree, so an unchanged file stays unchanged.
    uint64_t size = 0;
    int64_t modified = 0;
    ASSERT_TRUE(StatRegularFile(temp.Path() + "/a/文.html", size, modified));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(modified, tree.arrFiles[1].nModifiedNs);
    EXPECT_GT(modified, int64_t(1500000000) * 1000000000);
    EXPECT_FALSE(StatRegularFile(temp.Path() + "/a", size, modified));

    EXPECT_FALSE(ReadLocalTree(temp.Path() + "/missing", tree, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadLocalTree(temp.Path() + "/b.html", tree, error));
}

// What is sent is read from the file the tree judged, and only while it is that file.
TEST(LocalFilesTest, AJudgedFileOpensOnlyWhileItIsTheFileThatWasRead) {
    CTempFolder temp;
    const std::string root = temp.Path() + "/我的 站点";
    const std::string path = root + "/子 文件夹/页 面.bin";
    WriteFile(path, kAwkwardBytes);
    LocalTree tree;
    std::string error;
    ASSERT_TRUE(ReadLocalTree(root, tree, error)) << error;
    ASSERT_EQ(tree.arrFiles.size(), 1u);
    const LocalFile& read = tree.arrFiles[0];
    const JudgedLocalFile judged{
        tree.strRoot,
        read.RealPath(),
        {read.nDevice, read.nFileId, read.nSize, read.nModifiedNs, read.nChangedNs}};

    CLocalFile file;
    std::string why;
    ASSERT_TRUE(OpenJudgedFile(judged, file, why)) << why;
    std::string bytes(kAwkwardBytes.size() + 1, '\0');
    ASSERT_EQ(file.ReadAt(bytes.data(), bytes.size(), 0), int64_t(kAwkwardBytes.size()));
    bytes.resize(kAwkwardBytes.size());
    EXPECT_TRUE(bytes == kAwkwardBytes);
    file = CLocalFile();

    // Other bytes of the same size, written later: not the file that was read.
    WriteFile(path, std::string(kAwkwardBytes.size(), 'y'));
    std::filesystem::last_write_time(
        Utf8Path(path), std::filesystem::last_write_time(Utf8Path(path)) + std::chrono::seconds(3));
    EXPECT_FALSE(OpenJudgedFile(judged, file, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(file.IsOpen());
    std::filesystem::remove(Utf8Path(path));
    why.clear();
    EXPECT_FALSE(OpenJudgedFile(judged, file, why));
    EXPECT_FALSE(why.empty());
    // A folder is never read as a file.
    EXPECT_FALSE(OpenLocalFile(root + "/子 文件夹", true, file, why));
}

TEST(LocalFilesTest, FoldersAreMadeWithTheirParentsAndAFileInTheWayIsNamed) {
    CTempFolder temp;
    std::string error;
    const std::string deep = temp.Path() + "/一/二/三";
    ASSERT_TRUE(MakeFolderPath(deep, false, error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(Utf8Path(deep)));
    // The closing slash adds an empty last component to the path, which must not count as one more
    // folder to make.
    EXPECT_TRUE(MakeFolderPath(deep + "/", false, error)) << "an existing folder is no failure";

    WriteFile(temp.Path() + "/file", "x");
    EXPECT_FALSE(MakeFolderPath(temp.Path() + "/file/below", false, error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
}

TEST(LocalFilesTest, ReplacingAFileLeavesTheNewBytesOrTheOldFileWhole) {
    CTempFolder temp;
    const std::string path = temp.Path() + "/页.html";
    WriteFile(path, "old");
    std::string error;
    ASSERT_TRUE(ReplaceFileContents(path, kAwkwardBytes, error)) << error;
    EXPECT_EQ(ReadFile(path), kAwkwardBytes);
    // This is the neighbouring name that must be free after a success and, further down, after a
    // failure too. A leftover there would sit in the user's folder as an extra file.
    EXPECT_FALSE(std::filesystem::exists(Utf8Path(path + ".sitedock-part")));

    // A folder where the file should go cannot be replaced: it stays, and nothing is left beside
    // it.
    std::filesystem::create_directories(Utf8Path(temp.Path() + "/folder"));
    EXPECT_FALSE(ReplaceFileContents(temp.Path() + "/folder", "new", error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(Utf8Path(temp.Path() + "/folder")));
    EXPECT_FALSE(std::filesystem::exists(Utf8Path(temp.Path() + "/folder.sitedock-part")));
}

// A move to a free name takes nothing that is there, even what came a moment
// ago: the file there stays whole, and the one moved stays where it was.
TEST(LocalFilesTest, AMoveToAFreeNameNeverTakesANameThatIsThere) {
    CTempFolder temp;
    const std::string from = temp.Path() + "/.读入.part", to = temp.Path() + "/说明 (2).txt";
    WriteFile(from, kAwkwardBytes);
    WriteFile(to, "the user's");
    bool bExists = false;
    std::string error;
    EXPECT_FALSE(MoveFileToFreeName(from, to, bExists, error));
    EXPECT_TRUE(bExists) << error;
    EXPECT_EQ(ReadFile(to), "the user's");
    EXPECT_EQ(ReadFile(from), kAwkwardBytes);

    const std::string free = temp.Path() + "/说明 (3).txt";
    ASSERT_TRUE(MoveFileToFreeName(from, free, bExists, error)) << error;
    EXPECT_FALSE(bExists);
    EXPECT_EQ(ReadFile(free), kAwkwardBytes);
    EXPECT_FALSE(std::filesystem::exists(Utf8Path(from)));
}

TEST(LocalFilesTest, TheUploadRecordIsMadeInMissingFoldersAndKeepsWhatItStores) {
    CTempFolder temp;
    // Neither of the two folders exists yet, so Open has to make both before it can create the
    // database.
    const std::string path = temp.Path() + "/状态/Sitedock/upload-record.sqlite3";
    const RecordKey key{"member.example", "user", "/docs/页.html"};
    {
        // The inner block destroys this record before the file is opened a second time, so the
        // later Find has to answer from disk and not from memory.
        CUploadRecord record;
        ASSERT_TRUE(record.Open(path)) << record.Message();
        EXPECT_TRUE(record.Store(key, {42, 1700000000123456789, HashBytes("x")}));
    }
    CUploadRecord record;
    ASSERT_TRUE(record.Open(path)) << record.Message();
    const std::optional<RecordedUpload> found = record.Find(key);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->nSize, 42u);
    // The value is above 2^53, so it tells whether the column keeps all 64 bits: doubles of this
    // size lie 256 apart, and a pass through one would lose the last digits.
    EXPECT_EQ(found->nModifiedNs, 1700000000123456789);
    EXPECT_EQ(found->strHash, HashBytes("x"));
    EXPECT_FALSE(record.Find({"member.example", "user", "/other"}).has_value());

    // The default path is only inspected, never opened, so the test does not touch the record of
    // the user who runs it.
    const std::string byDefault = CUploadRecord::DefaultPath();
    EXPECT_NE(byDefault.find("Sitedock"), std::string::npos) << byDefault;
}

TEST(LocalFilesTest, RemoteNamesBecomeLocalPathsOnlyWhenTheyCannotLeadElsewhere) {
    struct Case {
        const char* path;
        bool safe;
    };
    // `a//b` and `./x` would stay inside the folder and are still refused. The Windows rows are
    // names that system reads in its own way: the backslash separates, the colon marks a drive or
    // a stream, device names are reserved in either case and with an extension, and a trailing dot
    // or space is dropped. `COM0` and `console` show that near matches stay allowed.
    const Case cases[] = {
        {"index.html", true}, {"docs/页.html", true}, {"a b/c.d", true},    {"", false},
        {"/etc/x", false},    {"../x", false},        {"a/../../x", false}, {"a//b", false},
        {"./x", false},
#ifdef _WIN32
        {"a\\..\\x", false},  {"C:x", false},         {"x:stream", false},  {"CON", false},
        {"nul.txt", false},   {"com1", false},        {"LPT9.log", false},  {"COM0", true},
        {"trailing.", false}, {"trailing ", false},   {"a?b", false},       {"console", true},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeLocalRelative(c.path), c.safe) << c.path;
}

} // namespace
