#pragma once

#include "ops/SiteSession.h"
#include "ui/ListSort.h"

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

    // The order the rows are shown in; the queue's own order by default.
    // Rows queued later go to their place in it.
    void SetSortOrder(const ListSortOrder& order);
    const ListSortOrder& GetSortOrder() const { return m_sortOrder; }
    // The queue's row a shown row stands for, and the other way round.
    size_t QueueRow(unsigned int nShownRow) const;
    unsigned int ShownRow(size_t nQueueRow) const;
    int QueueRowOfItem(const wxDataViewItem& item) const;

    // The progress cell's text for a row: "", "已完成", "上传失败" or "结果未知".
    static const char* StateText(UploadState state);
    // A download row's progress cell, which names its kind: "下载：%1%" while
    // it reads (%1 the percentage), then what it came to.
    static const char* DownloadText(DownloadOutcome outcome);
    // What the row's folder cell says: the site's folder, or where a download goes.
    static wxString FolderText(const UploadItem& item);
    static constexpr const char* kAwaitingProofText = TR_NOOP("等待确认");

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    int CompareRows(size_t a, size_t b, int nColumn) const;
    void IndexShownRows();

    const CSiteSession* m_pSession;
    ListSortOrder m_sortOrder;
    // Shown row -> queue row, and back.
    std::vector<size_t> m_arrOrder;
    std::vector<unsigned int> m_arrShownOf;
    // The rows' icons, looked up once per row.
    std::vector<int> m_arrImages;
};
