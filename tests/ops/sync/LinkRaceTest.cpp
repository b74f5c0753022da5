// A file or a folder swapped while a sync runs, at each of its uploads in
// turn: nothing from outside the chosen folder ever reaches the service, the
// item swapped fails with why, and no deletion goes.
#include "tests/ops/sync/SyncFixture.h"

#include <functional>
#include <set>

namespace {

// Eight bytes. The swaps have to be caught by something other than a size, and Leaked() looks for
// this string in what was stored.
const std::string kSecret = "SECRET!!"; // as long as every local file, so sizes tell nothing

struct Swap {
    // pszName labels the trace of a failing run.
    const char* pszName;
    std::function<void(const fs::path& local, const fs::path& outside)> act;
    // Relative names as the sync reports them. A name that reaches its bytes through a link
    // belongs here too: "链接 页.htm" is read at "zz 页.htm", so swapping the latter hits both.
    std::set<std::string> affected; // the uploads whose bytes lie where the swap is
    const char* pszReason;
};

const Swap kSwaps[] = {
    {"a file replaced by a link to a file outside",
     [](const fs::path& local, const fs::path& outside) {
         // The name has to be free first, as creating a link fails where an entry already exists.
         fs::remove(local / "zz 页.htm");
         fs::create_symlink(outside / "秘密.htm", local / "zz 页.htm");
     },
     {"zz 页.htm", "链接 页.htm"},
     "换成了链接"},
    {"a folder renamed away and replaced by a link to a folder outside",
     [](const fs::path& local, const fs::path& outside) {
         // The outside folder holds the same names, b 图.htm and c 图.htm, so a path opened again by
         // name would quietly find the secret through the link.
         fs::rename(local / "子 文件夹", local / "子 文件夹 旧");
         fs::create_directory_symlink(outside / "目录", local / "子 文件夹");
     },
     {"子 文件夹/b 图.htm", "子 文件夹/c 图.htm", "别名 目录/b 图.htm", "别名 目录/c 图.htm"},
     "换成了链接"},
    {"a file replaced by another of the same size and time",
     [](const fs::path& local, const fs::path& outside) {
         // The copy takes the local file's time and is renamed over it, so name, size and time all
         // match; only the file's identity and its change time can tell them apart.
         const auto time = fs::last_write_time(local / "zz 页.htm");
         fs::copy_file(outside / "秘密.htm", outside / "副本.htm");
         fs::last_write_time(outside / "副本.htm", time);
         fs::rename(outside / "副本.htm", local / "zz 页.htm");
     },
     {"zz 页.htm", "链接 页.htm"},
     "换成了别的文件"},
};

class LinkRaceTest : public SyncTest {
protected:
    fs::path Outside() const { return m_base / "外面 的 文件夹"; }

    // Called before each run, since a swap and a sync both alter the trees. remove_all deletes a
    // link itself and does not follow it, so a link left by the previous swap costs nothing
    // outside.
    void SetUpFolders() {
        for (const fs::path& folder : {Site(), Local(), Outside()}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        PutFile(Site() / "旧 页面.htm", "old");
        fs::create_directories(Site() / "子 文件夹");
        fs::create_directories(Site() / "别名 目录");
        // Four plain files here, plus the file link and the two files seen through the folder link
        // below, make the seven uploads the test counts. Each holds eight copies of its name's
        // first byte, never the secret.
        for (const char* name :
             {"a 首页.htm", "zz 页.htm", "子 文件夹/b 图.htm", "子 文件夹/c 图.htm"})
            PutFile(Local() / name, std::string(kSecret.size(), name[0]));
        // Links the reader resolves: their bytes are read at their targets' paths.
        fs::create_symlink("zz 页.htm", Local() / "链接 页.htm");
        fs::create_directory_symlink("子 文件夹", Local() / "别名 目录");
        PutFile(Outside() / "秘密.htm", kSecret);
        PutFile(Outside() / "目录/b 图.htm", kSecret);
        PutFile(Outside() / "目录/c 图.htm", kSecret);
    }

    // Every file the emulation stored that holds the secret.
    std::vector<std::string> Leaked() const {
        std::vector<std::string> leaked;
        for (const auto& entry : fs::recursive_directory_iterator(Site())) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            if (bytes.find(kSecret) != std::string::npos)
                leaked.push_back(entry.path().string());
        }
        return leaked;
    }
};

// Swaps at the start of the upload numbered `step`, and keeps what became of each.
class CSwapAtStep : public ISyncObserver {
public:
    CSwapAtStep(size_t step, std::function<void()> swap) : m_nStep(step), m_swap(std::move(swap)) {}
    void ActionStarted(const SyncAction& action) override {
        if (action.kind != SyncActionKind::Upload)
            return;
        // The count goes up after the comparison, so the upload whose start triggers the swap is
        // not noted as before it. With step 2, the first two uploads are noted, the third swaps
        // and is left out.
        if (m_nStarted++ == m_nStep)
            m_swap();
        if (m_nStarted <= m_nStep)
            m_setBefore.insert(action.item.strRelative);
    }
    void ActionEnded(const SyncAction& action, const PublishResult& result) override {
        if (action.kind == SyncActionKind::Upload)
            m_results[action.item.strRelative] = result;
    }

    size_t m_nStep, m_nStarted = 0;
    std::function<void()> m_swap;
    std::set<std::string> m_setBefore; // started before the swap
    std::map<std::string, PublishResult> m_results;
};

} // namespace

// Logs in once, then runs three swaps at seven steps, 21 syncs, each from fresh folders and a
// fresh comparison.
TEST_P(LinkRaceTest, NothingOutsideTheFolderReachesTheServiceWhateverIsSwappedWhen) {
    LogIn();
    constexpr size_t kUploads = 7;
    for (const Swap& swap : kSwaps) {
        for (size_t step = 0; step < kUploads; ++step) {
            SCOPED_TRACE(std::string(swap.pszName) + ", at upload " + std::to_string(step));
            SetUpFolders();
            const SyncPlan plan = MakeSyncPlan(Compare(), true);
            ASSERT_EQ(plan.Selected().nUploads, int(kUploads));
            ASSERT_EQ(plan.Selected().nDeletes, 1);
            CSwapAtStep observer(step, [&] { swap.act(Local(), Outside()); });
            const SyncOutcome outcome = Execute(plan, nullptr, &observer);
            // A refused upload must not end the run: the ones after it are still started.
            ASSERT_EQ(observer.m_nStarted, kUploads);

            EXPECT_EQ(Leaked(), std::vector<std::string>{});
            bool bAnyFailed = false;
            for (const auto& [relative, result] : observer.m_results) {
                SCOPED_TRACE(relative);
                // Only an affected upload that had not started before the swap must fail. For "zz
                // 页.htm" swapped at its own start that means itself, and the link to it if that
                // comes later.
                const bool bHit =
                    swap.affected.count(relative) && !observer.m_setBefore.count(relative);
                bAnyFailed = bAnyFailed || bHit;
                if (bHit) {
                    EXPECT_EQ(result.outcome, PublishOutcome::Failed);
                    EXPECT_FALSE(result.bSent);
                    EXPECT_NE(result.strCause.find(swap.pszReason), std::string::npos)
                        << result.strCause;
                } else {
                    EXPECT_EQ(result.outcome, PublishOutcome::Done) << result.strCause;
                }
            }
            EXPECT_EQ(observer.m_results.size(), kUploads);
            // A swap after its uploads went harms nothing, and holds nothing back.
            EXPECT_EQ(!outcome.strDeletionsHeld.empty(), bAnyFailed) << outcome.strDeletionsHeld;
            // The old page is on the site only, so it is the plan's one deletion: it stays exactly
            // when an upload failed.
            EXPECT_EQ(fs::exists(Site() / "旧 页面.htm"), bAnyFailed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PageStyles, LinkRaceTest, kBothPageStyles, PageStyleTestName);
