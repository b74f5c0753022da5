// Publishing a local folder from the real window against the emulation: the
// plan's dialog and what OK and Execute then do, keeping a folder up to date,
// and the run's progress in the status pane and the title.
#include "EmulatedFrameTest.h"

#include "platform/settings/StoredSettings.h"
#include "ui/LocalFileList.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/SyncPlanDlg.h"

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces existing content. The stream is a temporary, so it
// is closed at the end of the statement and the bytes are there for the next reader.
void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as empty text, so callers that need to tell a missing file
// from an empty one check for its existence too.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SyncWindowTest : public CEmulatedFrameTest {
protected:
    void RunToEnd(int id) {
        Command(id);
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    }
    wxString SyncPane() { return m_pFrame->m_wndStatusBar->GetStatusText(2); }
};

TEST_F(SyncWindowTest, APlanAppliedFromTheDialogUploadsAndDeletesOnlyWhatIsChecked) {
    // The changed files differ in size as well as content, 3 bytes against 14 for changed.htm, so
    // finding them does not depend on file times.
    Put(m_root / "changed.htm", "old");
    Put(m_root / "stale.htm", "to be deleted");
    Put(m_root / "kept.htm", "only on the service, kept");
    Put(m_root / "img" / "logo.gif", "GIF89a");
    Put(m_local / "changed.htm", "new and longer");
    Put(m_local / "new.htm", "<html>new</html>");
    Put(m_local / "img" / "logo.gif", "GIF89a-changed");
    // Large enough for the limited upload speed set later to make its progress visible.
    Put(m_local / "img" / "big.bin", RandomBytes(256 * 1024, 7));
    Put(m_local / "docs" / "a.htm", "a folder the service lacks");
    RunToEnd(ID_REFRESH_DIR);

    Compare([&](CSyncPlanDlg& dlg) {
        // Looks rows up by path, so the checks do not depend on the order of the plan.
        std::map<std::string, size_t> rows;
        for (size_t i = 0; i < dlg.Plan().arrActions.size(); ++i)
            rows[dlg.Plan().arrActions[i].item.strRelative] = i;
        auto checked = [&](const char* path) {
            return dlg.Plan().arrActions.at(rows.at(path)).bSelected;
        };
        // Four uploads, two files that only the service has, and one row for docs/. The file
        // inside docs gets no row of its own.
        EXPECT_EQ(rows.size(), 7u);
        EXPECT_TRUE(checked("changed.htm"));
        EXPECT_TRUE(checked("new.htm"));
        EXPECT_TRUE(checked("img/logo.gif"));
        EXPECT_TRUE(checked("img/big.bin"));
        // Files missing locally are offered for deletion but start unchecked, so nothing is
        // deleted unless the user asks for it.
        EXPECT_FALSE(checked("stale.htm"));
        EXPECT_FALSE(checked("kept.htm"));
        // A folder the service lacks is listed, and cannot be chosen.
        EXPECT_EQ(dlg.Plan().arrActions.at(rows.at("docs/")).kind, SyncActionKind::NeedsFolder);
        EXPECT_FALSE(dlg.SetChecked(rows.at("docs/"), true));
        EXPECT_TRUE(dlg.SetChecked(rows.at("stale.htm"), true));
        // Taken off and put back, so the summary below also shows that the counts follow each
        // change: still 4 uploads, with the 1 deletion from stale.htm.
        EXPECT_TRUE(dlg.SetChecked(rows.at("new.htm"), false));
        EXPECT_TRUE(dlg.SetChecked(rows.at("new.htm"), true));
        const std::string summary = dlg.SummaryText().utf8_string();
        EXPECT_NE(summary.find("将上传 4 个文件"), std::string::npos) << summary;
        EXPECT_NE(summary.find("删除 1 个文件"), std::string::npos) << summary;
        EXPECT_NE(summary.find("1 个文件夹需要先在网站上建立"), std::string::npos) << summary;
        if (const char* shot = std::getenv("SITEDOCK_SYNC_PLAN_SHOT")) {
            // A look at the dialog as the user gets it: modal, then OK.
            dlg.SetTitle("SitedockPlanShot");
            // The timer fires inside the modal loop, one second after it is started, and its
            // handler ends the dialog. It is a local, which suffices because ShowModal returns
            // only after that.
            wxTimer timer;
            timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                const std::string command =
                    std::string(
                        "timeout 20 sh -c 'import -window \"$(xdotool search --onlyvisible ") +
                    "--name SitedockPlanShot | head -1)\" " + shot + "'";
                EXPECT_EQ(std::system(command.c_str()), 0);
                dlg.EndModal(wxID_OK);
            });
            timer.StartOnce(1000);
            EXPECT_EQ(dlg.ShowModal(), wxID_OK);
        }
        return true;
    });
    // OK queues; nothing has gone yet.
    ASSERT_EQ(m_pFrame->Session().Uploads().size(), 4u);
    EXPECT_EQ(Read(m_root / "changed.htm"), "old");

    // The run as a whole shows in the pane and the title while the big file goes.
    m_pService->SetUploadBytesPerSecond(200 * 1024);
    Command(ID_EXECUTE_OPS);
    EXPECT_TRUE(PumpUntil(
        [&] {
            // Both are tested in the same round, so the title and the pane have to show progress
            // at the same time.
            return m_pFrame->GetTitle().EndsWith("% - Sitedock") &&
                   SyncPane().utf8_string().find("KB / ") != std::string::npos;
        },
        20000))
        << m_pFrame->GetTitle() << " | " << SyncPane();
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    // The title and the pane have to return to their idle texts, or a finished run would still
    // look active.
    EXPECT_EQ(m_pFrame->GetTitle(), "Sitedock");
    EXPECT_EQ(SyncPane(), "");

    for (const UploadItem& item : m_pFrame->Session().Uploads())
        EXPECT_EQ(item.state, UploadState::Done) << item.strLocalPath << ": " << item.strFailure;
    EXPECT_EQ(Read(m_root / "changed.htm"), "new and longer");
    EXPECT_EQ(Read(m_root / "new.htm"), "<html>new</html>");
    EXPECT_EQ(Read(m_root / "img" / "logo.gif"), "GIF89a-changed");
    EXPECT_EQ(fs::file_size(m_root / "img" / "big.bin"), 256u * 1024);
    EXPECT_FALSE(fs::exists(m_root / "stale.htm"));
    // kept.htm was left unchecked and docs/ could not be checked, so neither may be touched by the
    // run.
    EXPECT_TRUE(fs::exists(m_root / "kept.htm"));
    EXPECT_FALSE(fs::exists(m_root / "docs"));
    EXPECT_TRUE(m_arrMessages.empty()) << m_arrMessages.front();

    // The next comparison finds every sent file the same, through the record.
    Compare([&](CSyncPlanDlg& dlg) {
        for (const SyncAction& action : dlg.Plan().arrActions)
            EXPECT_NE(action.kind, SyncActionKind::Upload) << action.item.strRelative;
        // kept.htm is still missing locally, but deletions start unchecked, so nothing is
        // selected.
        EXPECT_EQ(dlg.Plan().Selected().nUploads + dlg.Plan().Selected().nDeletes, 0);
        // Declines the plan; the queue checked next must still hold just the four finished
        // uploads.
        return false;
    });
    EXPECT_EQ(m_pFrame->Session().Uploads().size(), 4u);
}

TEST_F(SyncWindowTest, KeepingUpToDateUploadsAChangedFileAndStopsOnAFailure) {
    Put(m_local / "page.htm", "v1");
    RunToEnd(ID_REFRESH_DIR);
    ASSERT_TRUE(m_pFrame->m_wndShellTreeBar->m_wndList->OnOpenFolder(m_local.string()));
    Command(ID_KEEP_UP_TO_DATE);
    m_pFrame->DoMenuUpdates();
    EXPECT_TRUE(m_pFrame->GetMenuBar()->IsChecked(ID_KEEP_UP_TO_DATE));
    EXPECT_EQ(SyncPane(), wxString::FromUTF8("保持最新：开"));

    // Written twice in a row: one upload, of the last bytes, after a quiet second.
    Put(m_local / "page.htm", "version two");
    Put(m_local / "page.htm", "version three");
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !m_pFrame->IsBusy() && fs::exists(m_root / "page.htm") &&
                   Read(m_root / "page.htm") == "version three";
        },
        20000));
    PumpEvents(1500);
    EXPECT_EQ(m_pFrame->Session().Uploads().size(), 1u);
    EXPECT_TRUE(m_pFrame->Session().KeptFolders().IsOn());
    EXPECT_TRUE(m_arrMessages.empty());

    // The service stops answering: the toggle goes off and says why.
    m_pService->DropNextRequests(1000);
    Put(m_local / "page.htm", "version four, never sent");
    ASSERT_TRUE(PumpUntil(
        [&] { return !m_pFrame->Session().KeptFolders().IsOn() && !m_pFrame->IsBusy(); }, 60000));
    m_pService->ResetFaults();
    ASSERT_FALSE(m_arrMessages.empty());
    EXPECT_NE(m_arrMessages.back().find("已停止保持网站上的文件夹最新"), std::string::npos)
        << m_arrMessages.back();
    EXPECT_NE(m_arrMessages.back().find("page.htm"), std::string::npos) << m_arrMessages.back();
    EXPECT_EQ(SyncPane(), "");
    // No note says any more that changes go to the site.
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(0).utf8_string(),
              "已停止保持网站上的文件夹最新。");
    m_pFrame->DoMenuUpdates();
    EXPECT_FALSE(m_pFrame->GetMenuBar()->IsChecked(ID_KEEP_UP_TO_DATE));
    EXPECT_EQ(Read(m_root / "page.htm"), "version three");
}

// A changed file in a sub-folder the site lacks stops keeping up to date with
// the reason a comparison gives, not as a page that was no listing.
TEST_F(SyncWindowTest, KeepingUpToDateExplainsASiteFolderThatIsMissing) {
    fs::create_directories(m_local / "新 文件夹");
    RunToEnd(ID_REFRESH_DIR);
    ASSERT_TRUE(m_pFrame->m_wndShellTreeBar->m_wndList->OnOpenFolder(m_local.string()));
    Command(ID_KEEP_UP_TO_DATE);
    // The sub-folder's watch may come a moment after the folder's own: written
    // again until the change is seen.
    bool bSeen = false;
    for (int i = 0; i < 40 && !bSeen; ++i) {
        Put(m_local / "新 文件夹" / "page.htm", "v" + std::to_string(i));
        bSeen = PumpUntil(
            [&] {
                return m_pFrame->Session().KeptFolders().HasPending() ||
                       !m_pFrame->Session().Uploads().empty();
            },
            500);
    }
    ASSERT_TRUE(bSeen);
    ASSERT_TRUE(PumpUntil(
        [&] { return !m_pFrame->Session().KeptFolders().IsOn() && !m_pFrame->IsBusy(); }, 60000));
    ASSERT_EQ(m_arrMessages.size(), 1u);
    EXPECT_NE(m_arrMessages[0].find("网站上缺少文件夹 新 文件夹/"), std::string::npos)
        << m_arrMessages[0];
    EXPECT_EQ(m_arrMessages[0].find("不是文件夹列表"), std::string::npos) << m_arrMessages[0];
    // Advice the user can follow: Sitedock cannot make the folder, the service's own pages can.
    EXPECT_NE(m_arrMessages[0].find("在浏览器里登录服务的网站"), std::string::npos)
        << m_arrMessages[0];
}

} // namespace
