#pragma once

#include "ops/sync/SyncPlan.h"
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

    explicit CSyncPlanModel(SyncPlan& plan);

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
};

// Shows a comparison's plan before anything is done: the actions with check
// boxes, their counts and bytes. OK means: queue the checked ones.
class CSyncPlanDlg : public CSitedockDialog {
public:
    // `heading`: which local folder was compared with which remote one.
    CSyncPlanDlg(wxWindow* pParent, const SyncPlan& plan, const FolderComparison& comparison,
                 const wxString& heading);

    SyncPlan& Plan() { return m_plan; }
    CSyncPlanModel* GetModel() const { return m_pModel.get(); }
    // Checks or clears a row as a click on its box does; false where it cannot be.
    bool SetChecked(size_t row, bool bChecked);
    // "将上传 2 个文件（1.20 KB）…": the counts of the checked actions.
    wxString SummaryText() const;

    wxDataViewCtrl* m_wndList = nullptr;
    wxStaticText* m_wndSummary = nullptr;

private:
    void UpdateSummary();

    SyncPlan m_plan;
    wxObjectDataPtr<CSyncPlanModel> m_pModel;
};

// The comparison going on: a moving bar and a button that stops it.
class CCompareProgressDlg : public CSitedockDialog {
public:
    CCompareProgressDlg(wxWindow* pParent, const wxString& text, std::function<void()> fnAbort);
    void Pulse();

private:
    wxGauge* m_wndGauge = nullptr;
};
