#include "ui/UploadQueueModel.h"
#include "ui/Translation.h"

#include "platform/TextCodec.h"
#include "ui/DisplayText.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/SystemImageLists.h"

CUploadQueueModel::CUploadQueueModel(const CSiteSession& session)
    : wxDataViewVirtualListModel(0), m_pSession(&session) {
    RowsAppended(0, Rows().size());
}

void CUploadQueueModel::RowsAppended(size_t nFirst, size_t nCount) {
    const auto& rows = Rows();
    for (size_t i = nFirst; i < nFirst + nCount && i < rows.size(); ++i) {
        m_arrImages.push_back(GetSystemIconIndex(rows[i].strLocalPath, 0));
        RowAppended();
    }
}

void CUploadQueueModel::RowsRemoved(const std::vector<size_t>& arrRows) {
    wxArrayInt arrDeleted;
    for (auto it = arrRows.rbegin(); it != arrRows.rend(); ++it)
        if (*it < m_arrImages.size())
            m_arrImages.erase(m_arrImages.begin() + static_cast<std::ptrdiff_t>(*it));
    for (size_t nRow : arrRows)
        arrDeleted.Add(static_cast<int>(nRow));
    RowsDeleted(arrDeleted);
}

void CUploadQueueModel::RowChanged(size_t nRow) {
    // The whole row: the toolkit then also tells a screen reader what the
    // cell says now (a changed value alone only repaints it).
    wxDataViewVirtualListModel::RowChanged(static_cast<unsigned int>(nRow));
}

const char* CUploadQueueModel::StateText(UploadState state) {
    switch (state) {
    case UploadState::Done:
        return TR_NOOP("已完成");
    case UploadState::Failed:
        return TR_NOOP("上传失败");
    case UploadState::Unknown:
        return TR_NOOP("结果未知");
    case UploadState::Aborted:
        return TR_NOOP("已中止");
    default:
        return "";
    }
}

wxString CUploadQueueModel::GetColumnType(unsigned int col) const {
    switch (col) {
    case ColFileName:
        return "wxDataViewIconText";
    case ColProgress:
        return CProgressCellData::kType;
    default:
        return "string";
    }
}

void CUploadQueueModel::GetValueByRow(wxVariant& variant, unsigned int row,
                                      unsigned int col) const {
    const auto& rows = Rows();
    if (row >= rows.size())
        return;
    const UploadItem& item = rows[row];
    switch (col) {
    case ColFileName:
        variant << wxDataViewIconText(
            LocalTextToDisplay(item.strFileName),
            GetSystemIconBitmap(row < m_arrImages.size() ? m_arrImages[row] : 0));
        break;
    case ColTargetFolder:
        variant = wxString::FromUTF8(ServiceToUtf8(item.folder.Text()));
        break;
    case ColProgress:
        variant = CProgressCellData::MakeVariant(item.nPercent,
                                                 Tr(StateText(item.state)));
        break;
    default:
        variant = wxString(); // the filler column
        break;
    }
}

const std::vector<UploadItem>& CUploadQueueModel::Rows() const {
    static const std::vector<UploadItem> kNoRows;
    return m_pSession ? m_pSession->Uploads() : kNoRows;
}
