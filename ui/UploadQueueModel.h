#pragma once

#include "ops/SiteSession.h"

#include <wx/dataview.h>

#include <vector>

// Shows the session's upload queue; it holds no row state of its own.
class CUploadQueueModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColFileName, ColTargetFolder, ColProgress, ColCount };

    explicit CUploadQueueModel(const CSiteSession& session);

    const std::vector<UploadItem>& Rows() const;
    // The session goes before the list control does: from then on no rows.
    void Detach() { m_pSession = nullptr; }
    // What the session did to its rows, told to the control.
    void RowsAppended(size_t nFirst, size_t nCount);
    void RowsRemoved(const std::vector<size_t>& arrRows);
    void RowChanged(size_t nRow);

    // The progress cell's text for a row: "", "已完成", "上传失败" or "结果未知".
    static const char* StateText(UploadState state);

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    const CSiteSession* m_pSession;
    // The rows' icons, looked up once per row.
    std::vector<int> m_arrImages;
};
