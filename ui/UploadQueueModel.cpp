#include "ui/UploadQueueModel.h"

#include "platform/TextCodec.h"
#include "ui/DisplayText.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/SystemImageLists.h"

#include <algorithm>

void CUploadQueueModel::AppendRow(UploadItem item) {
    m_arrRows.push_back(std::move(item));
    RowAppended();
}

void CUploadQueueModel::RemoveRows(const std::vector<int>& arrRows) {
    std::vector<int> arrSorted;
    for (int nRow : arrRows) {
        if (nRow >= 0 && nRow < static_cast<int>(m_arrRows.size()))
            arrSorted.push_back(nRow);
    }
    std::sort(arrSorted.begin(), arrSorted.end());
    arrSorted.erase(std::unique(arrSorted.begin(), arrSorted.end()), arrSorted.end());
    for (auto it = arrSorted.rbegin(); it != arrSorted.rend(); ++it)
        m_arrRows.erase(m_arrRows.begin() + *it);
    wxArrayInt arrDeleted;
    for (int nRow : arrSorted)
        arrDeleted.Add(nRow);
    RowsDeleted(arrDeleted);
}

void CUploadQueueModel::ClearRows() {
    m_arrRows.clear();
    Reset(0);
}

void CUploadQueueModel::SetProgress(int nRow, int nPercent) {
    if (nRow < 0 || nRow >= static_cast<int>(m_arrRows.size()))
        return;
    m_arrRows[nRow].nPercent = std::clamp(nPercent, 0, 100);
    RowValueChanged(nRow, ColProgress);
}

void CUploadQueueModel::SetStatus(int nRow, const std::string& strStatus) {
    if (nRow < 0 || nRow >= static_cast<int>(m_arrRows.size()))
        return;
    m_arrRows[nRow].strStatus = strStatus;
    RowValueChanged(nRow, ColProgress);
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
    if (row >= m_arrRows.size())
        return;
    const UploadItem& item = m_arrRows[row];
    switch (col) {
    case ColFileName:
        variant << wxDataViewIconText(LocalTextToDisplay(item.strFileName),
                                      GetSystemIconBitmap(item.nImage));
        break;
    case ColTargetFolder:
        variant = wxString::FromUTF8(ServiceToUtf8(item.strTargetFolder));
        break;
    case ColProgress:
        variant = CProgressCellData::MakeVariant(item.nPercent, wxString::FromUTF8(item.strStatus));
        break;
    default:
        variant = wxString(); // the filler column
        break;
    }
}
