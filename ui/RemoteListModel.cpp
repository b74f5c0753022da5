#include "ui/RemoteListModel.h"

#include "platform/TextCodec.h"
#include "ui/SystemImageLists.h"

void CRemoteListModel::SetRows(std::vector<RemoteRow> arrRows) {
    m_arrRows = std::move(arrRows);
    Reset(static_cast<unsigned int>(m_arrRows.size()));
}

void CRemoteListModel::SetOperation(int nRow, const PendingOperation& operation) {
    if (nRow < 0 || nRow >= static_cast<int>(m_arrRows.size()))
        return;
    m_arrRows[nRow].operation = operation;
    RowValueChanged(nRow, ColOperation);
}

wxString CRemoteListModel::OperationText(const PendingOperation& operation) {
    switch (operation.kind) {
    case PendingOperation::Kind::Delete:
        return wxString::FromUTF8("删除");
    case PendingOperation::Kind::Move:
        return wxString::FromUTF8(ServiceToUtf8(operation.strTargetPath));
    default:
        return wxString();
    }
}

wxString CRemoteListModel::GetColumnType(unsigned int col) const {
    return col == ColName ? "wxDataViewIconText" : "string";
}

void CRemoteListModel::GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const {
    if (row >= m_arrRows.size())
        return;
    const RemoteRow& remote = m_arrRows[row];
    switch (col) {
    case ColName:
        variant << wxDataViewIconText(wxString::FromUTF8(ServiceToUtf8(remote.entry.strName)),
                                      GetSystemIconBitmap(remote.nImage));
        break;
    case ColSize:
        variant = wxString::FromUTF8(ServiceToUtf8(remote.entry.strSize));
        break;
    case ColOperation:
        variant = OperationText(remote.operation);
        break;
    default:
        variant = wxString(); // the filler column
        break;
    }
}

bool CRemoteListModel::GetAttrByRow(unsigned int row, unsigned int col,
                                    wxDataViewItemAttr& attr) const {
    if (col != ColOperation || row >= m_arrRows.size() || !m_arrRows[row].operation.bDeleteColours)
        return false;
    attr.SetColour(wxColour(255, 0, 0));
    attr.SetBackgroundColour(*wxWHITE);
    return true;
}
