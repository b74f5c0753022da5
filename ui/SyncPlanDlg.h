#pragma once

#include "ops/check/SiteCheck.h"
#include "ops/sync/SyncPlan.h"
#include "platform/Translation.h"
#include "ui/SitedockDialog.h"

#include <wx/dataview.h>

#include <functional>

class wxGauge;
class wxStaticText;

// The plan's actions as rows of the dialog's list: the check box is the
// action's own selection, the other cells are derived from its comparison item.
class CSyncPlanModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColChecked, ColAction, ColPath, ColSize, ColNote, ColCount };

    // `pCheck`, when given, outlives the model: a deletion's note says which
    // links it would break.
    explicit CSyncPlanModel(SyncPlan& plan, const SiteCheckReport* pCheck = nullptr);

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& value, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant& value, unsigned int row, unsigned int col) override;
    // A folder the service lacks, or a deletion that may not go, is listed, but
    // there is nothing to choose.
    bool IsEnabledByRow(unsigned int row, unsigned int col) const override;

    // Told after the user changed a check box.
    std::function<void()> m_fnChanged;

private:
    SyncPlan& m_plan;
    const SiteCheckReport* m_pCheck;
};

// What the check before publishing found, one row per problem.
class CCheckProblemModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColFile, ColLine, ColKind, ColLink, ColDetail, ColCount };

    explicit CCheckProblemModel(const std::vector<CheckProblem>& arrProblems);

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int) const override { return "string"; }
    void GetValueByRow(wxVariant& value, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }
    // The cell as the list shows it.
    wxString CellText(unsigned int row, unsigned int col) const;

private:
    const std::vector<CheckProblem>& m_arrProblems;
};

// Shows a comparison's plan before anything is done: the actions with check
// boxes, their counts and bytes. OK means: queue the checked ones.
class CSyncPlanDlg : public CSitedockDialog {
public:
    static constexpr const char* kListAccessibleName = TR_NOOP("发布计划");
    static constexpr const char* kProblemsAccessibleName = TR_NOOP("发布前检查发现的问题");

    // `heading`: which local folder was compared with which remote one.
    // `pCheck`: what the check of the local folder found, shown above the
    // plan; null when there was none. Its problems do not hold back OK.
    CSyncPlanDlg(wxWindow* pParent, const SyncPlan& plan, const FolderComparison& comparison,
                 const wxString& heading, const SiteCheckReport* pCheck = nullptr);

    SyncPlan& Plan() { return m_plan; }
    CSyncPlanModel* GetModel() const { return m_pModel.get(); }
    // Checks or clears a row as a click on its box does; false where it cannot be.
    bool SetChecked(size_t row, bool bChecked);
    // Checks or clears every row of one kind that can be chosen.
    void CheckAll(SyncActionKind kind, bool bChecked);
    // Space: the selected rows all checked, or all cleared when they all were.
    void ToggleSelectedRows();
    // "将上传 2 个文件（1.20 KB）…": the counts of the checked actions.
    wxString SummaryText() const;

    const SiteCheckReport& Check() const { return m_check; }
    CCheckProblemModel* GetProblemModel() const { return m_pProblemModel.get(); }
    // "发布前检查：发现 3 个问题。" and what could not be checked; empty without a check.
    wxString CheckHeadingText() const;
    wxString CheckMessagesText() const;

    wxDataViewCtrl* m_wndList = nullptr;
    wxStaticText* m_wndSummary = nullptr;
    wxStaticText* m_wndCheckHeading = nullptr;  // null without a check
    wxStaticText* m_wndCheckMessages = nullptr; // null when the check has none to tell
    wxDataViewCtrl* m_wndProblems = nullptr;    // null when it found no problem
    // Check all and none, for the uploads and for the deletions.
    static constexpr int IDC_CHECK_UPLOADS = wxID_HIGHEST + 1;
    static constexpr int IDC_UNCHECK_UPLOADS = wxID_HIGHEST + 2;
    static constexpr int IDC_CHECK_DELETES = wxID_HIGHEST + 3;
    static constexpr int IDC_UNCHECK_DELETES = wxID_HIGHEST + 4;

private:
    void UpdateSummary();
    // Sets rows' boxes without a word to the summary for each.
    void SetRowsChecked(const std::vector<size_t>& arrRows, bool bChecked);
    void AddCheckAllButtons(wxSizer* pSizer);
    void OnCharHook(wxKeyEvent& event);
    void AddCheckSection(wxSizer* pSizer);

    SyncPlan m_plan;
    wxObjectDataPtr<CSyncPlanModel> m_pModel;
    bool m_bChecked = false;
    SiteCheckReport m_check;
    wxObjectDataPtr<CCheckProblemModel> m_pProblemModel;
};

// The comparison going on: a moving bar and a button that stops it.
class CCompareProgressDlg : public CSitedockDialog {
public:
    CCompareProgressDlg(wxWindow* pParent, const wxString& text, std::function<void()> fnAbort);
    void Pulse();
    // What is going on now, when it changed.
    void SetText(const wxString& text);
    wxString GetText() const;

private:
    wxGauge* m_wndGauge = nullptr;
    wxStaticText* m_wndText = nullptr;
};
