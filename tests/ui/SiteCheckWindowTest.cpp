// The check before publishing in the plan's dialog: the problems above the
// uploads, one row each, and a comparison from the real window that brings
// the local folder's problems with it.
#include "EmulatedFrameTest.h"

#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "ui/Resources.h"
#include "ui/SyncPlanDlg.h"
#include "ui/Translation.h"

#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdlib>
#include <set>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// Tests the plan dialog's account of the check in two ways. The first tests hand CSyncPlanDlg
// reports and plans built in memory, so cell texts, headings and heights can be compared exactly
// without a site. The later ones write pages into the local folder and the emulated site's root,
// let a refresh finish, start a comparison in the real frame, and inspect the dialog in a callback
// whose result decides whether the plan is taken. Put creates missing parent folders and replaces
// the file in binary mode, so encodings and line numbers stay as written.
void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the model, not the list control, and returns UTF-8 so that the result compares directly
// with the report's strings.
std::string Cell(const CSyncPlanDlg& dlg, unsigned int row, unsigned int col) {
    return dlg.GetProblemModel()->CellText(row, col).utf8_string();
}

// One new page to upload: a plan with something to publish.
FolderComparison OneNewPage() {
    FolderComparison comparison;
    comparison.bComplete = true;
    CompareItem item;
    item.kind = CompareKind::New;
    item.strRelative = "新 页面.htm";
    item.strName = "new.htm";
    item.strFolder = "Root";
    item.nSize = 120;
    comparison.arrItems.push_back(item);
    return comparison;
}

// One of each kind, as the check would report them.
SiteCheckReport EveryKind() {
    // More than 120 characters, with spaces, Chinese, "?" and "#", all of which must reach the
    // cell unchanged. It goes into the last row, index 7, the one the screenshot scrolls to.
    const std::string longLink =
        "../../旧的 网站/图片/" + std::string(120, 'x') + "/很长很长的名字.gif?大小=大#顶";
    SiteCheckReport report;
    report.bComplete = true;
    report.arrProblems = {
        {CheckProblemKind::BrokenLink, "index.htm", 12, "missing.htm",
         "本地和网站上都没有这个文件"},
        {CheckProblemKind::MissingFragment, "index.htm", 14, "关于.htm#联系",
         "关于.htm 里没有 联系"},
        {CheckProblemKind::OtherCase, "新闻/今天.htm", 3, "Images/Logo.GIF",
         "文件是 images/logo.gif：网站区分大小写"},
        {CheckProblemKind::LocalDiskLink, "新闻/今天.htm", 9, "file:///C:/网站/a.htm",
         "这个链接只在本机上有效"},
        {CheckProblemKind::UnkeepableName, "说\"明\".htm", 0, "", "文件名里有双引号，网站不能保存"},
        {CheckProblemKind::UnescapedLink, "新闻/今天.htm", 20, "my page.htm",
         "链接里的空格要写成 %20"},
        {CheckProblemKind::WrongEncoding, "旧页.htm", 4, "", "声明为 UTF-8，但内容是 GB18030 编码"},
        {CheckProblemKind::UnpublishedOwnLink, "样式/主题 一.css", 2, longLink,
         "这个文件不会发布到网站上"},
    };
    report.arrMessages = {"无法读取 样式/坏.css：权限不够"};
    return report;
}

class SiteCheckDialogTest : public CUiTest {};

TEST_F(SiteCheckDialogTest, EveryProblemIsARowAndThePlanCanStillBePublished) {
    const FolderComparison comparison = OneNewPage();
    const SiteCheckReport report = EveryKind();
    CSyncPlanDlg dlg(nullptr, MakeSyncPlan(comparison, false), comparison,
                     wxString::FromUTF8("本地文件夹 我的 网站 与网站上的文件夹 Root"), &report);

    // The list exists only when there are rows to show; the next test finds it null for reports
    // without problems. It has to be an ASSERT since the pointer is used further down.
    ASSERT_NE(dlg.m_wndProblems, nullptr);
    ASSERT_EQ(dlg.GetProblemModel()->GetCount(), report.arrProblems.size());
    for (unsigned int row = 0; row < report.arrProblems.size(); ++row) {
        const CheckProblem& problem = report.arrProblems[row];
        SCOPED_TRACE(problem.strFile + " " + problem.strLink);
        EXPECT_EQ(Cell(dlg, row, CCheckProblemModel::ColFile), problem.strFile);
        // The name itself has no line to give.
        EXPECT_EQ(Cell(dlg, row, CCheckProblemModel::ColLine),
                  problem.nLine ? std::to_string(problem.nLine) : "");
        EXPECT_EQ(Cell(dlg, row, CCheckProblemModel::ColKind), CheckProblemKindText(problem.kind));
        EXPECT_EQ(Cell(dlg, row, CCheckProblemModel::ColLink), problem.strLink);
        EXPECT_EQ(Cell(dlg, row, CCheckProblemModel::ColDetail), problem.strDetail);
    }
    // The singular and plural source texts are the same Chinese sentence; 8 is the number of rows
    // EveryKind builds, and "8" is the text for %1.
    EXPECT_EQ(dlg.m_wndCheckHeading->GetLabel(),
              TrPlural("发布前检查：发现 %1 个问题。仍然可以发布。",
                       "发布前检查：发现 %1 个问题。仍然可以发布。", 8, {"8"}));
    ASSERT_NE(dlg.m_wndCheckMessages, nullptr);
    EXPECT_EQ(dlg.m_wndCheckMessages->GetLabel().utf8_string(), report.arrMessages[0]);
    // Problems do not hold the plan back.
    EXPECT_TRUE(dlg.FindWindow(wxID_OK)->IsEnabled());

    // Runs only when the variable names an image to write; otherwise the dialog is never shown and
    // the test goes straight on to the heights.
    if (const char* shot = std::getenv("SITEDOCK_CHECK_PLAN_SHOT")) {
        // A look at the dialog as the user gets it.
        dlg.SetTitle("SitedockCheckShot");
        // The last row holds the long link.
        dlg.m_wndProblems->EnsureVisible(dlg.GetProblemModel()->GetItem(7));
        // The timer fires inside the modal loop, a second after it is started, which leaves time
        // for the window to be drawn. std::system blocks the handler until the picture is taken,
        // and only then does EndModal let ShowModal return.
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            // xdotool finds the window by the title set above and head keeps a single id. The
            // limit of 20 seconds ends the command if the tools hang, and the exit code then fails
            // the check.
            const std::string command =
                std::string("timeout 20 sh -c 'import -window \"$(xdotool search --onlyvisible ") +
                "--name SitedockCheckShot | head -1)\" " + shot + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
            dlg.EndModal(wxID_OK);
        });
        timer.StartOnce(1000);
        EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    }

    // The problems keep to at most about a third of the lists' height, and
    // both grow with the dialog.
    auto heights = [&] {
        // Layout applies the sizers at the current size, so the heights are up to date even though
        // the dialog is not on screen.
        dlg.Layout();
        return std::make_pair(dlg.m_wndProblems->GetSize().y, dlg.m_wndList->GetSize().y);
    };
    const auto [nProblems, nPlan] = heights();
    EXPECT_GT(nProblems, 0);
    // At the opening size only this looser bound is asked; the one-third rule is tested after the
    // dialog has grown.
    EXPECT_LE(nProblems, nPlan);
    dlg.SetSize(dlg.GetSize() + wxSize(0, dlg.FromDIP(300)));
    const auto [nProblemsTaller, nPlanTaller] = heights();
    EXPECT_GT(nProblemsTaller, nProblems);
    EXPECT_GT(nPlanTaller, nPlan);
    // At most a third of the total, p <= (p + q) / 3, is the same as 2p <= q: 100 for the problems
    // needs at least 200 for the plan. The 4 DIP leave room for rounding.
    EXPECT_LE(nProblemsTaller * 2, nPlanTaller + dlg.FromDIP(4));
}

TEST_F(SiteCheckDialogTest, TheHeadingSaysWhatTheCheckCameTo) {
    SiteCheckReport clean;
    clean.bComplete = true;
    SiteCheckReport aborted; // stopped before its end, and nothing found meanwhile
    // A null pszMessages likewise means that the message text is not created at all.
    struct Case {
        const char* pszName;
        const SiteCheckReport* pCheck;
        const char* pszHeading; // null: no section at all
        const char* pszMessages;
    };
    // The aborted report carries no messages of its own, so the sentence expected in its row has
    // to be added by the dialog because bComplete is not set.
    const Case cases[] = {
        {"no check", nullptr, nullptr, nullptr},
        {"none found", &clean, "发布前检查：没有发现问题。", nullptr},
        {"not finished", &aborted, "发布前检查：在检查过的文件里没有发现问题。",
         "检查没有做完，有的文件没有检查。"},
    };
    const FolderComparison comparison = OneNewPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSyncPlanDlg dlg(nullptr, MakeSyncPlan(comparison, false), comparison, "heading", c.pCheck);
        EXPECT_EQ(dlg.m_wndProblems, nullptr);
        if (!c.pszHeading) {
            EXPECT_EQ(dlg.m_wndCheckHeading, nullptr);
        } else {
            ASSERT_NE(dlg.m_wndCheckHeading, nullptr);
            EXPECT_EQ(dlg.m_wndCheckHeading->GetLabel(), Tr(c.pszHeading));
        }
        if (!c.pszMessages) {
            EXPECT_EQ(dlg.m_wndCheckMessages, nullptr);
        } else {
            ASSERT_NE(dlg.m_wndCheckMessages, nullptr);
            EXPECT_EQ(dlg.m_wndCheckMessages->GetLabel(), Tr(c.pszMessages));
        }
        EXPECT_TRUE(dlg.FindWindow(wxID_OK)->IsEnabled());
    }
}

// The real window against the emulation: the comparison's own job checks the
// compared folder, with the files already on the site as link targets.
class SiteCheckWindowTest : public CEmulatedFrameTest {
protected:
    SiteCheckWindowTest() : CEmulatedFrameTest("我的 网站") {}
};

TEST_F(SiteCheckWindowTest, TheComparisonBringsTheLocalFoldersProblemsIntoThePlan) {
    // Written to the site alone, so the link to it from index.htm is not broken, yet the
    // comparison plans an action for the file itself.
    Put(m_root / "on-site.htm", "<html>only on the site</html>");
    Put(m_local / "index.htm", "<!DOCTYPE html>\n"
                               "<html><head><meta charset=\"utf-8\"><title>首页</title></head>\n"
                               "<body>\n"
                               "<a href=\"missing.htm\">gone</a>\n"
                               "<a href=\"on-site.htm\">kept on the site</a>\n"
                               "<a href=\"news.htm\">新闻</a>\n"
                               "</body></html>\n");
    std::string chinese;
    ASSERT_TRUE(Utf8ToService("<p>今天的新闻：中文内容</p>", chinese));
    Put(m_local / "news.htm",
        "<html><head>\n<meta charset=\"utf-8\">\n</head><body>\n" + chinese + "\n</body></html>\n");
    Command(ID_REFRESH_DIR);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));

    bool bShown = false;
    // A set, so the test does not depend on the order in which the check reports its problems.
    std::set<std::tuple<std::string, std::string, std::string>> rows;
    std::string missingLink, deletionNote;
    bool bOk = false;
    // Called later, while PumpUntil handles events, so what it fills is captured by reference and
    // must live until that wait is over. The dialog is gone afterwards, which is why texts are
    // copied out and compared at the end.
    m_pFrame->m_fnShowPlan = [&](CSyncPlanDlg& dlg) {
        bShown = true;
        for (unsigned int row = 0; row < dlg.GetProblemModel()->GetCount(); ++row) {
            rows.emplace(Cell(dlg, row, CCheckProblemModel::ColFile),
                         Cell(dlg, row, CCheckProblemModel::ColLine),
                         Cell(dlg, row, CCheckProblemModel::ColKind));
            if (Cell(dlg, row, CCheckProblemModel::ColFile) == "index.htm")
                missingLink = Cell(dlg, row, CCheckProblemModel::ColLink);
        }
        bOk = dlg.FindWindow(wxID_OK)->IsEnabled();
        // The action is found by its name, so its place in the plan does not matter, and the note
        // is read through the model, as the list would show it.
        for (size_t row = 0; row < dlg.Plan().arrActions.size(); ++row)
            if (dlg.Plan().arrActions[row].item.strRelative == "on-site.htm") {
                wxVariant note;
                dlg.GetModel()->GetValueByRow(note, static_cast<unsigned int>(row),
                                              CSyncPlanModel::ColNote);
                deletionNote = note.GetString().utf8_string();
            }
        // False turns the plan down, so the site keeps on-site.htm; the next test returns true
        // before it runs the operations.
        return false;
    };
    Command(ID_COMPARE_FOLDER);
    // An idle frame is not enough: a comparison that failed would also leave it idle, with no
    // dialog shown. In that case the last message is printed as the reason.
    ASSERT_TRUE(PumpUntil([&] { return !m_pFrame->IsBusy() && bShown; }, 60000))
        << (m_arrMessages.empty() ? "" : m_arrMessages.back());
    const decltype(rows) expected = {
        {"index.htm", "4", CheckProblemKindText(CheckProblemKind::BrokenLink)},
        {"news.htm", "2", CheckProblemKindText(CheckProblemKind::WrongEncoding)},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(missingLink, "missing.htm");
    // Deleting the site's file would break the link to it: its row says so.
    EXPECT_NE(deletionNote.find("index.htm 第 5 行的链接 on-site.htm 指向它"), std::string::npos)
        << deletionNote;
    EXPECT_TRUE(bOk);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(m_arrMessages.empty()) << m_arrMessages.front();
}

// Nothing left to publish does not hide what is wrong with what was published.
TEST_F(SiteCheckWindowTest, ProblemsShowEvenWithNothingToPublish) {
    Put(m_local / "index.htm", "<html><body>\n<img src=\"logo.gif\">\n</body></html>\n");
    Command(ID_REFRESH_DIR);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    // Taking this first plan only prepares the upload; ID_EXECUTE_OPS below carries it out.
    ASSERT_TRUE(Compare([](CSyncPlanDlg&) { return true; }));
    Command(ID_EXECUTE_OPS);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    // Confirms the upload before the second comparison, whose empty plan is to come from a page
    // that is already on the site.
    ASSERT_TRUE(fs::exists(m_root / "index.htm"));

    // The record shows the page is there: no action, and still the dialog.
    const bool bShown = Compare([](CSyncPlanDlg& dlg) {
        EXPECT_TRUE(dlg.Plan().arrActions.empty());
        EXPECT_EQ(dlg.GetProblemModel()->GetCount(), 1u);
        EXPECT_EQ(Cell(dlg, 0, CCheckProblemModel::ColLink), "logo.gif");
        EXPECT_EQ(Cell(dlg, 0, CCheckProblemModel::ColLine), "2");
        return false;
    });
    EXPECT_TRUE(bShown) << (m_arrMessages.empty() ? "" : m_arrMessages.back());
}

} // namespace
