#pragma once

#include "ops/SiteSession.h"

#include <wx/dataview.h>
#include <wx/panel.h>

// Shows the session's log; it holds no entries of its own.
// A log entry's time as the log shows it, 24-hour in every language.
wxString LogTimeText(int64_t nTime);

class CMessageLogModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColTime, ColFolder, ColFile, ColWhat, ColCause, ColCount };

    explicit CMessageLogModel(const CSiteSession& session);
    void Detach() { m_pSession = nullptr; }
    void EntryAdded(size_t nDropped);
    void Cleared() { Reset(0); }

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int) const override { return "string"; }
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }
    bool GetAttrByRow(unsigned int row, unsigned int col, wxDataViewItemAttr& attr) const override;

private:
    const CSiteSession* m_pSession;
};

// The dockable message log: one line for each thing a run did or met, the
// newest last, and a button that clears it.
class CMessageLogPane : public wxPanel {
public:
    static constexpr const char* kListAccessibleName = TR_NOOP("消息日志");

    CMessageLogPane(wxWindow* pParent, CSiteSession& session);
    ~CMessageLogPane() override;

    CMessageLogModel* GetModel() const { return m_pModel; }
    // What the session did to its log; the newest line is brought into view.
    void EntryAdded(size_t nDropped);
    void Cleared();
    // The log was read anew (from its file): every line, the newest in view.
    void Reload();
    void Detach();

    wxDataViewCtrl* m_wndList = nullptr;

private:
    void ShowNewest();

    CSiteSession* m_pSession;
    CMessageLogModel* m_pModel = nullptr;
};
