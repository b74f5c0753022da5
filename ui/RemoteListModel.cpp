/*
 * Presents the session's listing as a virtual list, with an optional ".." row on top and a sort
 * order of its own. Two numberings meet here: the row in the listing and the row as shown,
 * translated by ListingRow and ShownRow. Entries are read from the session when needed, while
 * icons, folder flags and order are cached by listing row, so ListingChanged must run whenever the
 * listing is replaced. After Detach the model finds no entries.
 */
#include "ui/RemoteListModel.h"

#include "platform/TextCodec.h"
#include "site/ByteSizeFormat.h"
#include "ui/SystemImageLists.h"
#include "ui/Translation.h"

#include <algorithm>

CRemoteListModel::CRemoteListModel(const CSiteSession& session)
    : wxDataViewVirtualListModel(0), m_pSession(&session) {
    ListingChanged();
}

// The folder flags come first, since SortRows takes the number of rows and the folder test from
// them. Reset comes last, when the caches fit the new listing. Five entries below the root give
// six shown rows, at the root five.
void CRemoteListModel::ListingChanged() {
    m_arrImages.clear();
    m_arrFolderRows.clear();
    for (const RemoteRow& row : Rows()) {
        bool bFolder = m_pSession && IsFolderRow(m_pSession->Listing(), row);
        m_arrFolderRows.push_back(bFolder);
        // Icons are looked up once per listing, so that drawing a cell needs only the stored
        // index.
        m_arrImages.push_back(
            GetSystemIconIndex(row.entry.strName, bFolder ? kFileAttributeDirectory : 0));
    }
    m_nParentRows = m_pSession && !m_pSession->Listing().folder.IsRoot() ? 1 : 0;
    m_nParentImage = GetSystemIconIndex(kParentRowName, kFileAttributeDirectory);
    SortRows();
    Reset(static_cast<unsigned int>(m_arrImages.size()) + m_nParentRows);
}

void CRemoteListModel::RowChanged(size_t nRow) {
    // The whole row: the toolkit then also tells a screen reader what the
    // cell says now (a changed value alone only repaints it).
    wxDataViewVirtualListModel::RowChanged(ShownRow(nRow));
}

// Only the order is worked out anew; icons and folder flags go by listing row and stay valid.
// Reset is used because any row may have moved.
void CRemoteListModel::SetSortOrder(const ListSortOrder& order) {
    m_sortOrder = order;
    SortRows();
    Reset(static_cast<unsigned int>(m_arrOrder.size()) + m_nParentRows);
}

// Builds the order and its inverse together, as the two must match. An order of {2, 0, 1} gives
// m_arrShownOf {1, 2, 0}: listing row 2 is shown first, listing row 0 second.
void CRemoteListModel::SortRows() {
    m_arrOrder = SortedRows(
        m_arrFolderRows.size(), m_sortOrder, [this](size_t nRow) { return m_arrFolderRows[nRow]; },
        [this](size_t a, size_t b, int nColumn) { return CompareRows(a, b, nColumn); });
    m_arrShownOf.assign(m_arrOrder.size(), 0);
    for (size_t i = 0; i < m_arrOrder.size(); ++i)
        m_arrShownOf[m_arrOrder[i]] = static_cast<unsigned int>(i);
}

// Equal sizes or operations fall back to the name, and the name column goes there directly. Names
// are compared after conversion from the service's encoding, so the order follows the text on
// screen.
int CRemoteListModel::CompareRows(size_t a, size_t b, int nColumn) const {
    const RemoteRow& rowA = Rows()[a];
    const RemoteRow& rowB = Rows()[b];
    auto name = [](const RemoteRow& row) {
        return wxString::FromUTF8(ServiceToUtf8(row.entry.strName));
    };
    int nCompare = 0;
    // Folders have no size: they keep to their names.
    if (nColumn == ColSize && !m_arrFolderRows[a])
        nCompare = CompareListedSizes(rowA.entry.strSize, rowB.entry.strSize);
    else if (nColumn == ColOperation)
        nCompare = CompareTexts(OperationText(rowA.operation), OperationText(rowB.operation));
    return nCompare != 0 ? nCompare : CompareTexts(name(rowA), name(rowB));
}

// The number of sorted rows stands for "no entry", so callers compare before they index. With a
// ".." row and the order {2, 0, 1}, shown row 1 gives 2, while shown rows 0 and 4 both give 3.
size_t CRemoteListModel::ListingRow(unsigned int nShownRow) const {
    // The ".." row is past every row of the listing.
    if (nShownRow < m_nParentRows)
        return m_arrOrder.size();
    nShownRow -= m_nParentRows;
    return nShownRow < m_arrOrder.size() ? m_arrOrder[nShownRow] : m_arrOrder.size();
}

// The inverse of ListingRow, with the ".." row added: for the order {2, 0, 1} below the root,
// listing row 0 is shown at 2. A row the last sort did not know keeps its own number plus that
// offset.
unsigned int CRemoteListModel::ShownRow(size_t nListingRow) const {
    return m_nParentRows + (nListingRow < m_arrShownOf.size()
                                ? m_arrShownOf[nListingRow]
                                : static_cast<unsigned int>(nListingRow));
}

int CRemoteListModel::ListingRowOfItem(const wxDataViewItem& item) const {
    if (!item.IsOk() || IsParentItem(item))
        return -1;
    const size_t nRow = ListingRow(GetRow(item));
    return nRow < Rows().size() ? static_cast<int>(nRow) : -1;
}

bool CRemoteListModel::IsParentItem(const wxDataViewItem& item) const {
    return item.IsOk() && GetRow(item) < m_nParentRows;
}

wxString CRemoteListModel::OperationText(const PendingOperation& operation) {
    switch (operation.kind) {
    case PendingOperation::Kind::Delete:
        // Held back by the last run, still queued: why, in its own cell.
        if (!operation.strWithheld.empty())
            return wxString::Format(Tr("暂缓删除：%s"), wxString::FromUTF8(operation.strWithheld));
        return Tr(kDeleteMark);
    case PendingOperation::Kind::Move:
        return wxString::FromUTF8(ServiceToUtf8(operation.strTargetPath));
    default:
        return wxString();
    }
}

// A row is a folder when its full path with a closing slash is among the site's folders: "docs/"
// and "img" look for "docs/img/". The search goes through the whole list, which is why
// ListingChanged stores the result.
bool CRemoteListModel::IsFolderRow(const RemoteListing& listing, const RemoteRow& row) {
    const std::string path = listing.folder.FolderPart() + row.entry.strName + "/";
    return std::find(listing.arrFolders.begin(), listing.arrFolders.end(), path) !=
           listing.arrFolders.end();
}

// The types have to agree with what GetValueByRow puts into the variant: icon and text for the
// name, a plain string for the other columns.
wxString CRemoteListModel::GetColumnType(unsigned int col) const {
    return col == ColName ? "wxDataViewIconText" : "string";
}

void CRemoteListModel::GetValueByRow(wxVariant& variant, unsigned int nShown,
                                     unsigned int col) const {
    if (nShown < m_nParentRows) {
        if (col == ColName)
            variant << wxDataViewIconText(kParentRowName, GetSystemIconBitmap(m_nParentImage));
        else
            variant = wxString();
        return;
    }
    const size_t row = ListingRow(nShown);
    // The control may ask for a row the session no longer has, for example after Detach; the
    // variant is then left as it came.
    if (row >= Rows().size())
        return;
    const RemoteRow& remote = Rows()[row];
    switch (col) {
    case ColName:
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

// The ".." row needs no test of its own, as ListingRow places it past the end. Text and background
// are both set, so the red does not depend on the theme's background.
bool CRemoteListModel::GetAttrByRow(unsigned int nShown, unsigned int col,
                                    wxDataViewItemAttr& attr) const {
    const size_t row = ListingRow(nShown);
    if (col != ColOperation || row >= Rows().size() || !Rows()[row].operation.bDeleteColours)
        return false;
    attr.SetColour(wxColour(255, 0, 0));
    attr.SetBackgroundColour(*wxWHITE);
    return true;
}

const std::vector<RemoteRow>& CRemoteListModel::Rows() const {
    // A static empty list, so that a reference can still be returned after Detach.
    static const std::vector<RemoteRow> kNoRows;
    return m_pSession ? m_pSession->Listing().rows : kNoRows;
}
