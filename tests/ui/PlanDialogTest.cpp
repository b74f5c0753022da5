// The plan's dialog as a long plan is worked through: all or none of a kind,
// a selection of several rows, and Space on them; and the dialogs' Cancel.
#include "UiTestSupport.h"

#include "ui/RenameMoveDlg.h"
#include "ui/SyncPlanDlg.h"
#include "ui/UploadFolderDlg.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <map>

namespace {

// Builds the plan dialog straight from a hand-made comparison, with no session or service behind
// it, and checks what its buttons and the Space key do to the boxes. The comparison goes through
// MakeSyncPlan into CSyncPlanDlg; Boxes then reads the result through the list's model, while
// Plan() and the summary label show the dialog's own state, so the tests can hold the two against
// each other. Select and PressSpace act on the list control and find rows by path. A second
// fixture at the end runs three dialogs modally and has a timer press their Cancel.
class PlanDialogTest : public CUiTest {
protected:
    // Uploads 0..2 (the third unknown, so offered unchecked), deletions 3..4,
    // a withheld deletion 5 and a folder the site lacks 6.
    static FolderComparison Comparison() {
        FolderComparison comparison;
        comparison.bComplete = true;
        // Fills the fields the tests share; bDeletable matters for RemoteOnly items, where false
        // stands for a site file whose deletion is withheld.
        auto add = [&](CompareKind kind, const char* name, bool bDeletable = false) {
            CompareItem item;
            item.kind = kind;
            item.strRelative = name;
            item.strName = name;
            item.strFolder = "Root";
            item.nSize = 10;
            item.strListedSize = "10 bytes";
            item.bDeletable = bDeletable;
            // A withheld deletion carries its reason. Of the items below that is "kept.htm" alone.
            if (kind == CompareKind::RemoteOnly && !bDeletable)
                item.strDetail = "its folder could not be read";
            comparison.arrItems.push_back(item);
        };
        add(CompareKind::New, "new1.htm");
        add(CompareKind::Changed, "changed.htm");
        add(CompareKind::Unknown, "unknown.htm");
        add(CompareKind::RemoteOnly, "gone1.htm", true);
        add(CompareKind::RemoteOnly, "gone2.htm", true);
        add(CompareKind::RemoteOnly, "kept.htm", false);
        add(CompareKind::NeedsFolder, "新文件夹/");
        return comparison;
    }

    // Each row's box as the list shows it, by file.
    static std::map<std::string, bool> Boxes(CSyncPlanDlg& dlg) {
        // Keyed by path, so a comparison does not depend on row order. Two items with the same
        // path would fall together into one entry, so the names in Comparison() must stay
        // distinct.
        std::map<std::string, bool> boxes;
        for (unsigned i = 0; i < dlg.GetModel()->GetCount(); ++i) {
            wxVariant box, path;
            dlg.GetModel()->GetValueByRow(box, i, CSyncPlanModel::ColChecked);
            dlg.GetModel()->GetValueByRow(path, i, CSyncPlanModel::ColPath);
            boxes[path.GetString().utf8_string()] = box.GetBool();
        }
        return boxes;
    }
    // Gives the index in the plan's actions, which Select uses as the model's row. The two agree
    // as long as the model lists the actions in plan order.
    static size_t RowOf(CSyncPlanDlg& dlg, const std::string& name) {
        for (size_t i = 0; i < dlg.Plan().arrActions.size(); ++i)
            if (dlg.Plan().arrActions[i].item.strRelative == name)
                return i;
        // ADD_FAILURE marks the test failed but does not stop it, so a row still has to be
        // returned; the caller then goes on with row 0.
        ADD_FAILURE() << name;
        return 0;
    }
    static void Select(CSyncPlanDlg& dlg, const std::vector<std::string>& names) {
        wxDataViewItemArray items;
        for (const std::string& name : names)
            items.Add(dlg.GetModel()->GetItem(static_cast<unsigned>(RowOf(dlg, name))));
        dlg.m_wndList->SetSelections(items);
    }
    static void PressSpace(CSyncPlanDlg& dlg) {
        dlg.m_wndList->SetFocus();
        // Focus may arrive only after events have been handled, and it may land on a child window
        // inside the list, so both the list and its descendants count. If it never comes, the
        // assertion leaves this helper without sending the key, and the calling test runs on.
        ASSERT_TRUE(PumpUntil([&] {
            wxWindow* pFocus = wxWindow::FindFocus();
            return pFocus && (pFocus == dlg.m_wndList || dlg.m_wndList->IsDescendant(pFocus));
        }));
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = WXK_SPACE;
        event.SetEventObject(dlg.m_wndList);
        // Lets the event climb from the list to its parent windows, so it also reaches a handler
        // that sits on the dialog.
        event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
        dlg.m_wndList->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(PlanDialogTest, AllOrNoneOfAKindLeavesTheOtherKindAndWhatCannotBeChosen) {
    const FolderComparison comparison = Comparison();
    // The second argument decides how provable deletions start: true checks them, as here, and
    // false offers them unchecked, as in the second dialog below.
    CSyncPlanDlg dlg(nullptr, MakeSyncPlan(comparison, true), comparison, "heading");
    using Boxes_t = std::map<std::string, bool>;
    const Boxes_t start = Boxes(dlg);
    ASSERT_EQ(start, (Boxes_t{{"new1.htm", true},
                              {"changed.htm", true},
                              {"unknown.htm", false},
                              {"gone1.htm", true},
                              {"gone2.htm", true},
                              {"kept.htm", false},
                              {"新文件夹/", false}}));
    // The cases run in order on one dialog, so each expected state builds on the one before. The
    // start is 2 uploads and 2 deletions; unchecking deletions gives 2 and 0, checking uploads
    // adds "unknown.htm" for 3 and 0, checking deletions gives 3 and 2, and unchecking uploads
    // leaves 0 and 2.
    struct Case {
        int nButton;
        Boxes_t expected;
        int nUploads, nDeletes;
    } cases[] = {
        {CSyncPlanDlg::IDC_UNCHECK_DELETES,
         {{"new1.htm", true},
          {"changed.htm", true},
          {"unknown.htm", false},
          {"gone1.htm", false},
          {"gone2.htm", false},
          {"kept.htm", false},
          {"新文件夹/", false}},
         2,
         0},
        {CSyncPlanDlg::IDC_CHECK_UPLOADS,
         {{"new1.htm", true},
          {"changed.htm", true},
          {"unknown.htm", true},
          {"gone1.htm", false},
          {"gone2.htm", false},
          {"kept.htm", false},
          {"新文件夹/", false}},
         3,
         0},
        {CSyncPlanDlg::IDC_CHECK_DELETES,
         {{"new1.htm", true},
          {"changed.htm", true},
          {"unknown.htm", true},
          {"gone1.htm", true},
          {"gone2.htm", true},
          {"kept.htm", false},
          {"新文件夹/", false}},
         3,
         2},
        {CSyncPlanDlg::IDC_UNCHECK_UPLOADS,
         {{"new1.htm", false},
          {"changed.htm", false},
          {"unknown.htm", false},
          {"gone1.htm", true},
          {"gone2.htm", true},
          {"kept.htm", false},
          {"新文件夹/", false}},
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nButton);
        ClickButton(&dlg, c.nButton);
        // The boxes come from the model and the counts below from the plan, so a button that
        // changed one without the other would fail here.
        EXPECT_EQ(Boxes(dlg), c.expected);
        EXPECT_EQ(dlg.Plan().Selected().nUploads, c.nUploads);
        EXPECT_EQ(dlg.Plan().Selected().nDeletes, c.nDeletes);
        EXPECT_EQ(dlg.m_wndSummary->GetLabel(), dlg.SummaryText()) << "the summary follows";
    }
    // The last case left just the two deletions checked. Clearing them empties the selection, and
    // OK must then be disabled.
    ClickButton(&dlg, CSyncPlanDlg::IDC_UNCHECK_DELETES);
    EXPECT_FALSE(dlg.FindWindow(wxID_OK)->IsEnabled()) << "nothing left to do";

    // Deletions offered unchecked can be checked all at once; a plan with
    // none has no buttons for them.
    CSyncPlanDlg offered(nullptr, MakeSyncPlan(comparison, false), comparison, "heading");
    ClickButton(&offered, CSyncPlanDlg::IDC_CHECK_DELETES);
    // Two and not three: "kept.htm" stays out even when all deletions are checked at once.
    EXPECT_EQ(offered.Plan().Selected().nDeletes, 2);
    FolderComparison uploads = comparison;
    // Takes out the three RemoteOnly items and leaves three uploads and the folder, so the plan
    // has no deletion at all.
    std::erase_if(uploads.arrItems,
                  [](const CompareItem& item) { return item.kind == CompareKind::RemoteOnly; });
    CSyncPlanDlg uploadsOnly(nullptr, MakeSyncPlan(uploads, true), uploads, "heading");
    EXPECT_TRUE(uploadsOnly.FindWindow(CSyncPlanDlg::IDC_CHECK_UPLOADS)->IsEnabled());
    // FindWindow's result is used directly, so both deletion buttons must exist in this dialog
    // too; they are disabled.
    EXPECT_FALSE(uploadsOnly.FindWindow(CSyncPlanDlg::IDC_CHECK_DELETES)->IsEnabled());
    EXPECT_FALSE(uploadsOnly.FindWindow(CSyncPlanDlg::IDC_UNCHECK_DELETES)->IsEnabled());
}

TEST_F(PlanDialogTest, SpaceTogglesEverySelectedRow) {
    const FolderComparison comparison = Comparison();
    CSyncPlanDlg dlg(nullptr, MakeSyncPlan(comparison, true), comparison, "heading");
    // The dialog has to be on the screen, though not modal, before its list can take the focus
    // PressSpace waits for.
    dlg.Show();
    // Shift or Ctrl with a click selects several rows.
    Select(dlg, {"new1.htm", "unknown.htm", "gone1.htm", "kept.htm"});
    ASSERT_EQ(dlg.m_wndList->GetSelectedItemsCount(), 4);

    // Not all checked: all are checked; then all cleared. "kept.htm" cannot be chosen.
    PressSpace(dlg);
    // Of the rows that can be chosen, "new1.htm" and "gone1.htm" were checked and "unknown.htm"
    // was not. A mixed selection is checked, not inverted row by row.
    auto boxes = Boxes(dlg);
    EXPECT_TRUE(boxes["new1.htm"] && boxes["unknown.htm"] && boxes["gone1.htm"]);
    EXPECT_FALSE(boxes["kept.htm"]);
    // "kept.htm" is still unchecked now. If it counted, the selection would look mixed again and
    // this press would check instead of clear.
    PressSpace(dlg);
    boxes = Boxes(dlg);
    EXPECT_FALSE(boxes["new1.htm"] || boxes["unknown.htm"] || boxes["gone1.htm"]);
    EXPECT_TRUE(boxes["changed.htm"] && boxes["gone2.htm"]) << "rows not selected stay";
    EXPECT_EQ(dlg.m_wndSummary->GetLabel(), dlg.SummaryText());
    EXPECT_EQ(dlg.m_wndList->GetSelectedItemsCount(), 4) << "the selection stays for the next";
    dlg.Hide();
}

} // namespace

namespace {

class DialogCancelTest : public CUiTest {};

// Every dialog's Cancel button ends it as cancelled (the dialogs take Esc
// themselves, and the toolkit then ignored the button).
TEST_F(DialogCancelTest, TheCancelButtonEndsEachDialog) {
    // An empty comparison gives an empty plan, which is enough for a test of Cancel.
    const FolderComparison comparison;
    CSyncPlanDlg plan(nullptr, MakeSyncPlan(comparison, true), comparison, "heading");
    CUploadFolderDlg folder(nullptr);
    folder.m_arrFolders = {"Root"};
    CRenameMoveDlg rename(nullptr);
    rename.m_arrFolders = {"Root"};
    for (wxDialog* pDialog : std::initializer_list<wxDialog*>{&plan, &folder, &rename}) {
        SCOPED_TRACE(pDialog->GetTitle().utf8_string());
        // Counts ticks seen while the dialog is modal; earlier ticks return before the count.
        int nTicks = 0;
        wxTimer click;
        click.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!pDialog->IsModal())
                return;
            // Clicked once; a dialog that stays open is ended after a while.
            if (++nTicks == 1)
                ClickButton(pDialog, wxID_CANCEL);
            else if (nTicks == 20)
                pDialog->EndModal(wxID_NONE);
        });
        // Started before ShowModal, which does not return until the dialog ends; the ticks arrive
        // in its event loop. If Cancel has no effect, the twentieth tick, some 400 ms in, ends the
        // dialog with wxID_NONE, so the test fails instead of hanging.
        click.Start(20);
        EXPECT_EQ(pDialog->ShowModal(), wxID_CANCEL);
        click.Stop();
    }
}

} // namespace
