// sitedock-cli sync --delete end to end where it could destroy what the user
// still has or publish what was never meant to go: the real binary against the
// emulation, run as a user that permissions stop (nobody, when the test runs
// as root).
#include "tests/support/EmulatedService.h"
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {


// The temporary stream is closed at the end of its statement, so the bytes are in the file before
// the client is started. The default is a single byte, so files made without a second argument all
// have the same size and content.
void Put(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Rows are filled by position, and the four lists of site files have the same type: swapping two
// of them still compiles but turns the check round. A new field belongs at the end, or every row
// has to change.
struct Case {
    const char* pszName;
    // Called after Reset has emptied the three folders and before the client starts. All three
    // parameters are paths, so only their order tells them apart.
    std::function<void(const fs::path& site, const fs::path& local, const fs::path& outside)> setUp;
    std::vector<std::string> extraArgs;
    int nStatus;
    std::vector<std::string> stays;     // site files that must still be there
    std::vector<std::string> goes;      // site files that must be gone
    std::vector<std::string> arrives;   // site files that must be there afterwards
    std::vector<std::string> neverSent; // site files that must not be there afterwards
    std::string strSaid;                // in stdout or stderr
};

// One visible name in two spellings: here é is the single code point U+00E9 (C3 A9), below it is a
// plain e followed by the combining accent U+0301 (CC 81). Both must stay above kCases, which
// copies them while it is being initialised.
const std::string kNfc = "caf\xC3\xA9.htm";
const std::string kNfd = "cafe\xCC\x81.htm";

const Case kCases[] = {
    {"unreadable sub-folder",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         Put(site / "sub/a.htm");
         Put(site / "gone.htm");
         Put(local / "sub/a.htm");
         Put(local / "keep.htm");
         // Closing the folder comes last, since nothing could be put into it afterwards. gone.htm
         // has no local counterpart and would normally be deleted, but a folder that was only
         // partly read proves nothing missing, so it has to stay while keep.htm is still uploaded.
         fs::permissions(local / "sub", fs::perms(0000));
     },
     {},
     1,
     {"sub/a.htm", "gone.htm"},
     {},
     {"keep.htm"},
     {},
     "没有完整读取"},
    {"unreadable root entries (444)",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         Put(site / "gone.htm");
         Put(local / "keep.htm");
         // Read without execute permission on a folder lets its names be listed but none of its
         // entries be opened or examined.
         fs::permissions(local, fs::perms(0444));
     },
     // Its ignore file cannot be read either: nothing is done at all.
     {},
     1,
     {"gone.htm"},
     {},
     {},
     {"keep.htm"},
     "什么也没有做"},
    {"links leading outside",
     [](const fs::path& site, const fs::path& local, const fs::path& outside) {
         Put(outside / "secret.txt", "secret");
         // The local name out exists but is a link leading outside, so the site's out/old.htm is
         // kept. gone.htm has no local name at all and is deleted, although the run as a whole
         // ends with 1.
         Put(site / "out/old.htm");
         Put(site / "gone.htm");
         Put(local / "page.htm");
         fs::create_directory_symlink(outside, local / "out");
         fs::create_symlink(outside / "secret.txt", local / "secret.txt");
     },
     {},
     1,
     {"out/old.htm"},
     {"gone.htm"},
     {"page.htm"},
     {"secret.txt", "out/secret.txt"},
     "指向所选文件夹之外"},
    {"link to a folder inside, and a loop",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         Put(site / "in/x.htm", "x");
         Put(site / "real/up/y.htm");
         Put(local / "real/x.htm", "x");
         // A relative link target is resolved from the folder that holds the link, so this one
         // leads to local/real.
         fs::create_directory_symlink("real", local / "in");
         // Leads from local/real/up back to local, so a walk that followed it would go on through
         // real/up/real/up without end.
         fs::create_directory_symlink("..", local / "real/up");
     },
     {},
     1,
     {"in/x.htm", "real/up/y.htm"},
     {},
     {"real/x.htm"},
     {},
     "循环"},
    {"empty root",
     [](const fs::path& site, const fs::path&, const fs::path&) { Put(site / "index.htm"); },
     {},
     1,
     {"index.htm"},
     {},
     {},
     {},
     "是空的（磁盘没有挂载时也是这样）：什么也没有做"},
    {"case and Unicode-form twins",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         // Compared byte for byte, neither site file has a local counterpart, and both would be
         // deleted. They must stay because the local names differ only in case or in Unicode form;
         // the local decomposed name is still uploaded beside its twin.
         Put(site / "images/a.gif");
         Put(site / kNfc);
         Put(local / "Images/a.gif");
         Put(local / kNfd, "nfd");
     },
     {},
     1,
     {"images/a.gif", kNfc},
     {},
     {kNfd},
     {},
     "只差大小写或 Unicode 形式"},
    {"name that is not UTF-8",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         Put(site / "gone.htm");
         // E9 opens a three-byte sequence in UTF-8, and the full stop after it cannot continue
         // one. One such local name is enough to hold back the deletion of gone.htm, while ok.htm
         // still goes up.
         Put(local / std::string("caf\xE9.htm"));
         Put(local / "ok.htm");
     },
     {},
     1,
     {"gone.htm"},
     {},
     {"ok.htm"},
     {},
     "不是有效的 UTF-8"},
    {"quote in a name",
     [](const fs::path&, const fs::path& local, const fs::path&) {
         // The row looks for the name in two forms, as it stands and with each quote written as
         // %22, the way multipart forms escape it, so an upload under either form is caught.
         Put(local / "say \"hi\".htm");
         Put(local / "ok.htm");
     },
     {},
     1,
     {},
     {},
     {"ok.htm"},
     {"say %22hi%22.htm", "say \"hi\".htm"},
     "双引号"},
    {"ignored files",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         for (const char* name : {"a.htm~", ".a.htm.swp", "#a#", ".DS_Store", ".git/config"})
             Put(local / name);
         Put(local / ".sitedockignore", "drafts/\n");
         Put(local / "drafts/d.htm");
         Put(local / "page.htm");
         // Ignoring works in both directions: Thumbs.db and drafts/old.htm exist only on the site
         // and still must not be deleted. .DS_Store is on both sides, so the row can only ask that
         // it stays, not that it was never sent.
         Put(site / ".DS_Store");
         Put(site / "Thumbs.db");
         Put(site / "drafts/old.htm");
     },
     {},
     0,
     {".DS_Store", "Thumbs.db", "drafts/old.htm"},
     {},
     {"page.htm"},
     {"a.htm~", ".a.htm.swp", "#a#", ".git/config", ".sitedockignore", "drafts/d.htm"},
     "忽略\tdrafts/"},
    {"more deletions than --max-delete",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         // Three deletions against a limit of 2: none is carried out, rather than the first two,
         // and the upload of page.htm still happens.
         for (const char* name : {"a.htm", "b.htm", "c.htm"})
             Put(site / name);
         Put(local / "page.htm");
     },
     {"--max-delete", "2"},
     1,
     {"a.htm", "b.htm", "c.htm"},
     {},
     {"page.htm"},
     {},
     "删除 0 个，"},
    {"as many deletions as --max-delete",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         // The same three deletions with a limit of 3 all go through: the limit itself is still
         // allowed.
         for (const char* name : {"a.htm", "b.htm", "c.htm"})
             Put(site / name);
         Put(local / "page.htm");
     },
     {"--max-delete", "3"},
     0,
     {},
     {"a.htm", "b.htm", "c.htm"},
     {"page.htm"},
     {},
     "已删除"},
};

class PublishingSafetyCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("sitedock-publish-cli-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "site");
        m_service = StartEmulatedService(m_dir / "site");
    }
    void TearDown() override {
        // The service is stopped before its folder disappears, and Unlock comes before remove_all,
        // which throws if it meets a folder it may not empty.
        m_service->Stop();
        Unlock();
        fs::remove_all(m_dir);
    }

    // Everything the test made open again, so that it can go.
    void Unlock() {
        std::error_code ignored;
        // Before the first case there is no local folder yet, as SetUp makes only site.
        if (!fs::exists(m_dir / "local"))
            return;
        // The top folder is opened first: while it has mode 444, nothing below it can be reached.
        fs::permissions(m_dir / "local", fs::perms(0755), ignored);
        // The walk does not enter linked folders, so the loop case cannot trap it. is_directory
        // does follow links, hence the extra is_symlink test, without which the mode of a link's
        // target would be changed.
        for (auto it = fs::recursive_directory_iterator(
                 m_dir / "local", fs::directory_options::skip_permission_denied, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms(0755), ignored);
        if (fs::exists(m_dir / "local/sub"))
            fs::permissions(m_dir / "local/sub", fs::perms(0755), ignored);
    }

    void Reset() {
        Unlock();
        // state and config are emptied too, so nothing the client stored in one case can influence
        // the next. The emulator keeps running across all cases.
        for (const char* folder : {"site", "local", "outside", "home", "config", "state"}) {
            fs::remove_all(m_dir / folder);
            fs::create_directories(m_dir / folder);
        }
        // The client runs as nobody when the test runs as root.
        if (::geteuid() == 0)
            for (const char* folder : {"home", "config", "state"})
                if (::chown((m_dir / folder).c_str(), kNobodyUid, kNobodyUid) != 0)
                    ADD_FAILURE() << "cannot hand " << folder << " to nobody";
    }

    CliResult Run(std::vector<std::string> args) {
        ClientRunOptions options;
        // Root is not stopped by permission bits, so the cases with modes 000 and 444 would prove
        // nothing if the client ran as root.
        options.bAsNobody = true;
        return RunClient(m_dir, m_service->HostPort(), std::move(args), options);
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_service;
};

} // namespace

TEST_F(PublishingSafetyCliTest, SyncDeletesOnlyWhatTheUserNoLongerHasAndPublishesOnlyTheFolder) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Reset();
        c.setUp(m_dir / "site", m_dir / "local", m_dir / "outside");
        std::vector<std::string> args = {"sync", (m_dir / "local").string(), "--delete"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const CliResult r = Run(args);
        const std::string said = "exit " + std::to_string(r.nStatus) + "\nstdout:\n" + r.strOut +
                                 "\nstderr:\n" + r.strErr;
        // The checks are EXPECT and not ASSERT, so a failing row does not keep the later rows from
        // running; SCOPED_TRACE names the row in each failure.
        EXPECT_EQ(r.nStatus, c.nStatus) << said;
        for (const std::string& name : c.stays)
            EXPECT_TRUE(fs::exists(m_dir / "site" / name)) << name << " was deleted\n" << said;
        for (const std::string& name : c.goes)
            EXPECT_FALSE(fs::exists(m_dir / "site" / name)) << name << " stayed\n" << said;
        for (const std::string& name : c.arrives)
            EXPECT_TRUE(fs::exists(m_dir / "site" / name)) << name << " did not arrive\n" << said;
        for (const std::string& name : c.neverSent)
            EXPECT_FALSE(fs::exists(m_dir / "site" / name)) << name << " was published\n" << said;
        // Both streams are searched together, so a row does not say which of them carries the
        // message.
        EXPECT_NE((r.strOut + r.strErr).find(c.strSaid), std::string::npos) << said;
    }
}
