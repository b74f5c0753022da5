/*
 * Presents the session's listing as a virtual list model. Names, sizes and marks are read from the
 * session at each request, while icons and folder flags are worked out once per listing and cached
 * by row number. ListingChanged must therefore follow every change of the listing, or the caches
 * and the row count no longer fit it. For a new mark on one row RowChanged is enough, as marks are
 * not cached.
 */
#include "ui/RemoteListModel.h"

#include "platform/TextCodec.h"
#include "ui/SystemImageLists.h"
#include "ui/Translation.h"

#include <algorithm>

CRemoteListModel::CRemoteListModel(const CSiteSession& session)
    : wxDataViewVirtualListModel(0), m_pSession(&session) {
    // A listing the session already holds shows at once, without waiting for the next change.
    ListingChanged();
}

void CRemoteListModel::ListingChanged() {
    m_arrImages.clear();
    m_arrFolderRows.clear();
    for (const RemoteRow& row : Rows()) {
        bool bFolder = m_pSession && IsFolderRow(m_pSession->Listing(), row);
        m_arrFolderRows.push_back(bFolder);
        m_arrImages.push_back(
            GetSystemIconIndex(row.entry.strName, bFolder ? kFileAttributeDirectory : 0));
    }
    // Comes after both caches are filled, because the reset makes the view ask for values again.
    Reset(static_cast<unsigned int>(m_arrImages.size()));
}

void CRemoteListModel::RowChanged(size_t nRow) {
    // The whole row: the toolkit then also tells a screen reader what the
    // cell says now (a changed value alone only repaints it).
    wxDataViewVirtualListModel::RowChanged(static_cast<unsigned int>(nRow));
}

wxString CRemoteListModel::OperationText(const PendingOperation& operation) {
    switch (operation.kind) {
    case PendingOperation::Kind::Delete:
        return Tr(kDeleteMark);
    case PendingOperation::Kind::Move:
        return wxString::FromUTF8(ServiceToUtf8(operation.strTargetPath));
    default:
        return wxString();
    }
}

bool CRemoteListModel::IsFolderRow(const RemoteListing& listing, const RemoteRow& row) {
    // With a folder part of "docs/", the entry "img" is a folder when the listing's folders
    // contain "docs/img/". The search is linear, which is why ListingChanged keeps the answer for
    // drawing.
    const std::string path = listing.folder.FolderPart() + row.entry.strName + "/";
    return std::find(listing.arrFolders.begin(), listing.arrFolders.end(), path) !=
           listing.arrFolders.end();
}

wxString CRemoteListModel::GetColumnType(unsigned int col) const {
    // Must agree with what GetValueByRow stores: an icon with text for the name, a plain string
    // elsewhere.
    return col == ColName ? "wxDataViewIconText" : "string";
}

void CRemoteListModel::GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const {
    // A row past the end leaves the variant untouched.
    if (row >= Rows().size())
        return;
    const RemoteRow& remote = Rows()[row];
    switch (col) {
    case ColName:
        // The caches have their own bounds checks, since the listing can be longer than they are
        // until ListingChanged has run. Such a row gets image 0 and its size text.
        variant << wxDataViewIconText(
            wxString::FromUTF8(ServiceToUtf8(remote.entry.strName)),
            GetSystemIconBitmap(row < m_arrImages.size() ? m_arrImages[row] : 0));
        break;
    case ColSize:
        // A folder's size cell on the page says nothing about its contents.
        variant = row < m_arrFolderRows.size() && m_arrFolderRows[row]
                      ? wxString()
                      : wxString::FromUTF8(ServiceToUtf8(remote.entry.strSize));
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
    // False leaves the cell in its default look; only a flagged mark in the operation column is
    // coloured.
    if (col != ColOperation || row >= Rows().size() || !Rows()[row].operation.bDeleteColours)
        return false;
    attr.SetColour(wxColour(255, 0, 0));
    attr.SetBackgroundColour(*wxWHITE);
    return true;
}

const std::vector<RemoteRow>& CRemoteListModel::Rows() const {
    // Static, so that the returned reference stays valid when there is no session.
    static const std::vector<RemoteRow> kNoRows;
    return m_pSession ? m_pSession->Listing().rows : kNoRows;
}
