// The plan's dialog where deletions are concerned: a site file the local side
// does not prove gone cannot be chosen, and many deletions are asked about
// once more before they are queued.
#include "EmulatedFrameTest.h"

#include "platform/settings/StoredSettings.h"
#include "ui/RemoteListModel.h"
#include "ui/Resources.h"
#include "ui/SyncPlanDlg.h"
#include "ui/UploadBar.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class PlanDeletionsWindowTest : public CEmulatedFrameTest {
protected:
    // Checks every deletion the dialog lets the user check; the rows by path.
    static std::map<std::string, bool> CheckAllDeletions(CSyncPlanDlg& dlg) {
        std::map<std::string, bool> checkable;
        for (size_t i = 0; i < dlg.Plan().arrActions.size(); ++i)
            if (dlg.Plan().arrActions[i].kind == SyncActionKind::Delete)
                checkable[dlg.Plan().arrActions[i].item.strRelative] = dlg.SetChecked(i, true);
        return checkable;
    }
};

TEST_F(PlanDeletionsWindowTest, UnprovenDeletionsCannotBeCheckedAndManyAreAskedAboutAgain) {
    Put(m_root / "images/a.gif");
    Put(m_root / "stale.htm");
    Put(m_local / "Images/a.gif");
    Put(m_local / "index.htm");
    Command(ID_REFRESH_DIR);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));

    int nAsked = 0;
    m_pFrame->m_fnConfirmDeletions = [&](const wxString& question) {
        ++nAsked;
        EXPECT_NE(question.utf8_string().find("超过一半"), std::string::npos);
        return false;
    };
    Compare([&](CSyncPlanDlg& dlg) {
        EXPECT_EQ(CheckAllDeletions(dlg),
                  (std::map<std::string, bool>{{"images/a.gif", false}, {"stale.htm", true}}));
        return true;
    });
    // One of the root's two files: more than half of it, asked, and answered no.
    EXPECT_EQ(nAsked, 1);
    EXPECT_TRUE(m_pFrame->Session().Uploads().empty());
    for (const RemoteRow& row : m_pFrame->Session().Listing().rows)
        EXPECT_EQ(row.operation.kind, PendingOperation::Kind::None);
    EXPECT_TRUE(m_pFrame->Session().PlannedDeletions().empty());

    // Answered yes, the plan is queued; a few deletions are not asked about.
    for (int i = 0; i < 4; ++i)
        Put(m_root / ("kept" + std::to_string(i) + ".htm"));
    for (int i = 0; i < 4; ++i)
        Put(m_local / ("kept" + std::to_string(i) + ".htm"));
    m_pFrame->m_fnConfirmDeletions = [&](const wxString&) {
        ++nAsked;
        return true;
    };
    Compare([&](CSyncPlanDlg& dlg) {
        CheckAllDeletions(dlg);
        return true;
    });
    EXPECT_EQ(nAsked, 1);
    size_t nMarked = m_pFrame->Session().PlannedDeletions().size();
    for (const RemoteRow& row : m_pFrame->Session().Listing().rows)
        nMarked += row.operation.kind == PendingOperation::Kind::Delete;
    EXPECT_EQ(nMarked, 1u);
    EXPECT_NE(m_pFrame->m_wndStatusBar->GetStatusText(0).utf8_string().find("已排入"),
              std::string::npos);

    // A failed upload holds the deletion back: it stays queued, its row says
    // why, and the status bar and the box count from the same outcomes.
    m_pService->SetFault(EmulatorExchange::Upload, EmulatorFault::ErrorStatus);
    m_arrMessages.clear();
    Command(ID_EXECUTE_OPS);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    m_pService->ResetFaults();
    EXPECT_TRUE(fs::exists(m_root / "stale.htm"));
    const size_t nUploads = m_pFrame->Session().Uploads().size();
    ASSERT_GT(nUploads, 0u);
    const std::string n = std::to_string(nUploads);
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(),
              "完成，" + n + " 个失败，1 个删除暂缓");
    EXPECT_EQ(m_arrMessages,
              std::vector<std::string>{n + " 个上传中有 " + n +
                                       " 个没有完成；详见消息日志。\n1 "
                                       "个删除因此暂缓，仍在队列中；问题解决后再执行操作。"});
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(0).utf8_string(), "就绪")
        << "the note for before the run is gone";
    const auto& rows = m_pFrame->Session().Listing().rows;
    size_t nStale = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].entry.strName == "stale.htm")
            nStale = i;
    ASSERT_LT(nStale, rows.size());
    EXPECT_EQ(CRemoteListModel::OperationText(rows[nStale].operation).utf8_string(),
              "暂缓删除：有上传失败了");

    // The next run without the fault sends it.
    Command(ID_EXECUTE_OPS);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    EXPECT_FALSE(fs::exists(m_root / "stale.htm"));
}

} // namespace
