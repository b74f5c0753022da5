#pragma once

#include "ui/ListColumns.h"
#include "ui/UploadQueueModel.h"

#include <wx/dataview.h>
#include <wx/panel.h>

// The client area of the main window: the upload queue list and nothing else.
class CUploadQueueView : public wxPanel {
public:
    static const ListColumnInfo kColumns[3];

    CUploadQueueView() = default;
    bool Create(wxWindow* pParent, wxWindowID id);

    CUploadQueueModel* GetModel() const { return m_pModel.get(); }
    // The rows selected in the list, ascending.
    std::vector<int> GetSelectedRows() const;
    void SaveColumnWidths();

    wxDataViewCtrl* m_wndQueue = nullptr;

private:
    void OnSize(wxSizeEvent& event);
    void OnSetFocus(wxFocusEvent& event);

    wxObjectDataPtr<CUploadQueueModel> m_pModel;
};
