// The local side as the one reader sees it: which folders it read whole, under
// real permissions and as a user that permissions stop (not root), and what it
// makes of links, loops and names that differ only in case or Unicode form.
#include "platform/LocalTreeReader.h"
#include "platform/NameFolding.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// "incomplete <folder>" and "file <path>" lines of a read, in a child that
// runs as nobody when this test runs as root: chmod does not stop root.
std::string ReadAsUser(const std::string& root) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        LocalTree tree;
        std::string error, out;
        if (!ReadLocalTree(root, tree, error))
            out = "error " + error + "\n";
        for (const std::string& folder : tree.arrIncomplete)
            out += "incomplete " + folder + "\n";
        for (const LocalFile& file : tree.arrFiles)
            out += "file " + file.strRelative + "\n";
        const bool bWritten = ::write(fds[1], out.data(), out.size()) == ssize_t(out.size());
        ::_exit(bWritten ? 0 : 4);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

} // namespace

TEST(LocalTreeReaderTest, AFolderThatPermissionsKeepClosedIsNotReadWhole) {
    CTempFolder temp;
    fs::permissions(temp.Path(), fs::perms(0755));
    const fs::path root = fs::path(temp.Path()) / "site";
    Put(root / "top.htm");
    for (const char* folder : {"m000", "m444", "m311", "open"})
        Put(root / folder / "a.htm");
    fs::permissions(root / "m000", fs::perms(0000));
    fs::permissions(root / "m444", fs::perms(0444));
    fs::permissions(root / "m311", fs::perms(0311));
    EXPECT_EQ(Lines(ReadAsUser(root.string())),
              (std::set<std::string>{"incomplete m000/", "incomplete m444/", "incomplete m311/",
                                     "file top.htm", "file open/a.htm"}));

    // The chosen folder itself with 444: its names are there, nothing about them.
    const fs::path closed = fs::path(temp.Path()) / "closed";
    Put(closed / "a.htm");
    fs::permissions(closed, fs::perms(0444));
    EXPECT_EQ(Lines(ReadAsUser(closed.string())), (std::set<std::string>{"incomplete "}));
    for (const fs::path& p : {root / "m000", root / "m444", root / "m311", closed})
        fs::permissions(p, fs::perms(0755));
}

TEST(LocalTreeReaderTest, LinksInsideAreFollowedAndOthersAreNamedNotPublished) {
    CTempFolder temp;
    const fs::path base = temp.Path();
    const fs::path root = base / "site";
    Put(base / "outside/secret.txt", "secret");
    Put(root / "real/x.htm", "xx");
    fs::create_directory_symlink("real", root / "in");
    fs::create_symlink("real/x.htm", root / "f.htm");
    fs::create_directory_symlink(base / "outside", root / "out");
    fs::create_symlink("../outside/secret.txt", root / "secret.txt");
    fs::create_symlink("nowhere", root / "broken");
    fs::create_directory_symlink(".", root / "self");
    fs::create_directory_symlink("..", root / "real/up");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    Put(root / ".git/config");

    LocalTree tree;
    std::string error;
    ASSERT_TRUE(ReadLocalTree(
        root.string(), tree, error,
        [](const std::string& relative, bool bFolder) { return bFolder && relative == ".git"; }))
        << error;
    std::set<std::string> files;
    for (const LocalFile& file : tree.arrFiles) {
        files.insert(file.strRelative + (file.bThroughLink ? " (link)" : ""));
        EXPECT_EQ(file.nSize, 2u) << file.strRelative;
    }
    EXPECT_EQ(files, (std::set<std::string>{"real/x.htm", "f.htm (link)", "in/x.htm"}));
    // Each is known as the file it really is, where it really lies: its bytes are opened there.
    for (const LocalFile& file : tree.arrFiles) {
        struct stat st;
        ASSERT_EQ(::lstat((root / file.RealPath()).c_str(), &st), 0) << file.strRelative;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file.strRelative;
        EXPECT_EQ(file.nFileId, uint64_t(st.st_ino)) << file.strRelative;
        EXPECT_EQ(file.nDevice, uint64_t(st.st_dev)) << file.strRelative;
    }
    EXPECT_EQ(tree.arrFolders, (std::vector<std::string>{"in/", "real/"}));
    std::set<std::pair<std::string, LocalUnpublishedKind>> unpublished;
    for (const LocalUnpublished& u : tree.arrUnpublished)
        unpublished.insert({u.strRelative, u.kind});
    using U = LocalUnpublishedKind;
    EXPECT_EQ(unpublished, (std::set<std::pair<std::string, U>>{
                               {"out", U::LinkOutside},
                               {"secret.txt", U::LinkOutside},
                               {"broken", U::LinkBroken},
                               {"self", U::LinkLoop},
                               {"real/up", U::LinkLoop},
                               {"in/up", U::LinkLoop},
                               {"pipe", U::Special},
                           }));
    EXPECT_TRUE(tree.arrIncomplete.empty());
    EXPECT_EQ(tree.arrSkipped, (std::vector<std::string>{".git/"}));
    EXPECT_EQ(tree.arrProblems.size(), tree.arrUnpublished.size());
}

// The reader looks at a folder, then opens it: a folder swapped for a link
// to outside in between (here while the filter is asked about it) is not followed.
TEST(LocalTreeReaderTest, AFolderSwappedForALinkAfterItWasLookedAtIsNotFollowed) {
    struct Case {
        const char* pszName;
        const char* pszAsked;   // the entry whose judging sets off the swap
        const char* pszSwapped; // the folder swapped for a link to outside
        const char* pszUnread;  // the folder that then is not read whole
    };
    const Case kCases[] = {
        {"a folder", "子 文件夹", "子 文件夹", "子 文件夹/"},
        {"the target of a link to a folder inside", "别名 目录", "真 目录", "别名 目录/"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        CTempFolder temp;
        const fs::path base = temp.Path();
        const fs::path root = base / "站 点";
        const fs::path outside = base / "外面";
        Put(outside / "秘密.htm", "secret");
        Put(root / "子 文件夹/a.htm");
        Put(root / "真 目录/b.htm");
        fs::create_directory_symlink("真 目录", root / "别名 目录");
        bool bSwapped = false;
        const auto swap = [&](const std::string& relative, bool) {
            if (relative == c.pszAsked && !bSwapped) {
                bSwapped = true;
                fs::rename(root / c.pszSwapped, base / "moved away");
                fs::create_directory_symlink(outside, root / c.pszSwapped);
            }
            return false;
        };
        LocalTree tree;
        std::string error;
        ASSERT_TRUE(ReadLocalTree(root.string(), tree, error, swap)) << error;
        ASSERT_TRUE(bSwapped);
        for (const LocalFile& file : tree.arrFiles)
            EXPECT_EQ(file.strRelative.find("秘密"), std::string::npos) << file.strRelative;
        EXPECT_FALSE(tree.IsComplete(c.pszUnread));
    }
}

TEST(NameFoldingTest, NamesThatDifferOnlyInCaseOrUnicodeFormFoldAlike) {
    auto fold = [](const std::string& name) {
        std::string key;
        EXPECT_TRUE(FoldName(name, key)) << name;
        return key;
    };
    EXPECT_EQ(fold("Images"), fold("images"));
    EXPECT_EQ(fold("caf\xC3\xA9.htm"), fold("cafe\xCC\x81.htm"));
    EXPECT_EQ(fold("CAF\xC3\x89.HTM"), fold("cafe\xCC\x81.htm"));
    EXPECT_EQ(fold("文档"), "文档");
    EXPECT_NE(fold("a.htm"), fold("b.htm"));
    std::string key = "kept";
    EXPECT_FALSE(FoldName("caf\xE9", key));
    EXPECT_EQ(key, "kept");
}
