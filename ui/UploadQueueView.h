#pragma once

#include "platform/Translation.h"
#include "ui/ListColumns.h"
#include "ui/UploadQueueModel.h"

#include <wx/dataview.h>
#include <wx/panel.h>

// The client area of the main window: the upload queue list and nothing else.
class CUploadQueueView : public wxPanel {
public:
    static const ListColumnInfo kColumns[3];
    // What a screen reader calls the list.
    static constexpr const char* kListAccessibleName = TR_NOOP("上传队列");

    CUploadQueueView() = default;
    // The list shows the upload queue of `session`.
    bool Create(wxWindow* pParent, wxWindowID id, const CSiteSession& session);

    CUploadQueueModel* GetModel() const { return m_pModel.get(); }
    // The rows selected in the list, ascending.
    std::vector<int> GetSelectedRows() const;
    void SaveColumnWidths();
    // Shows the rows in this order, the same rows still selected; the
    // headings show it too unless they do already.
    void SortBy(const ListSortOrder& order, bool bShowOrder = true);
    static constexpr const char* kSortKey = "QueueSort";
    // The tip of a row: why it failed, or why its outcome is unknown; "" else.
    wxString TipOfRow(int nRow) const;

    wxDataViewCtrl* m_wndQueue = nullptr;

private:
    void OnSize(wxSizeEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    // A failed row's tip says why it failed.
    void OnListMotion(wxMouseEvent& event);

    wxObjectDataPtr<CUploadQueueModel> m_pModel;
};
