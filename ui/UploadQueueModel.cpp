/*
 * Feeds the list control from the session's upload rows and keeps the order they are shown in. Two
 * numberings are in play: queue rows index the session's vector and m_arrImages, shown rows are
 * positions in the control. m_arrOrder maps shown to queue and m_arrShownOf is its inverse, so
 * IndexShownRows must run after each change of m_arrOrder and before the control is told. The
 * Rows... methods and RowChanged take queue rows and pass shown rows on, while GetValueByRow goes
 * the other way.
 */
#include "ui/UploadQueueModel.h"
#include "ui/Translation.h"

#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "ui/DisplayText.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/SystemImageLists.h"

#include <algorithm>

CUploadQueueModel::CUploadQueueModel(const CSiteSession& session)
    : wxDataViewVirtualListModel(0), m_pSession(&session) {
    // Takes in what the session has queued already; the base class starts with a count of 0.
    RowsAppended(0, Rows().size());
}

// Expects the new rows to be in the session already and nFirst to be the number of rows known so
// far, since icons are appended by position. Each row is placed and announced singly: with order
// {2, 0, 1}, a row 3 that sorts second gives {2, 3, 0, 1} and is reported as inserted at 1.
void CUploadQueueModel::RowsAppended(size_t nFirst, size_t nCount) {
    const auto& rows = Rows();
    auto isFolder = [](size_t) { return false; };
    auto compare = [this](size_t a, size_t b, int nColumn) { return CompareRows(a, b, nColumn); };
    for (size_t i = nFirst; i < nFirst + nCount && i < rows.size(); ++i) {
        m_arrImages.push_back(GetSystemIconIndex(rows[i].strLocalPath, 0));
        const size_t nPosition = SortedPosition(m_arrOrder, i, m_sortOrder, isFolder, compare);
        m_arrOrder.insert(m_arrOrder.begin() + static_cast<std::ptrdiff_t>(nPosition), i);
        IndexShownRows();
        if (nPosition + 1 == m_arrOrder.size())
            RowAppended();
        else
            RowInserted(static_cast<unsigned int>(nPosition));
    }
}

// The rows are queue indexes from before the removal, ascending and without duplicates, as the
// binary searches below need.
void CUploadQueueModel::RowsRemoved(const std::vector<size_t>& arrRows) {
    wxArrayInt arrDeleted;
    // Looked up while the maps still describe the old rows: the control has to hear the positions
    // it knows.
    for (size_t nRow : arrRows)
        arrDeleted.Add(static_cast<int>(ShownRow(nRow)));
    // From the back, so that erasing one icon does not shift the ones still to be erased.
    for (auto it = arrRows.rbegin(); it != arrRows.rend(); ++it)
        if (*it < m_arrImages.size())
            m_arrImages.erase(m_arrImages.begin() + static_cast<std::ptrdiff_t>(*it));
    // The rows left keep their places; their queue indexes close up.
    std::vector<size_t> arrLeft;
    for (size_t nRow : m_arrOrder) {
        if (std::binary_search(arrRows.begin(), arrRows.end(), nRow))
            continue;
        // Each index drops by the number of removed rows below it. Removing row 1 from order {3,
        // 0, 2, 1} leaves {2, 0, 1}.
        arrLeft.push_back(
            nRow - static_cast<size_t>(std::lower_bound(arrRows.begin(), arrRows.end(), nRow) -
                                       arrRows.begin()));
    }
    m_arrOrder = std::move(arrLeft);
    IndexShownRows();
    RowsDeleted(arrDeleted);
}

void CUploadQueueModel::RowChanged(size_t nRow) {
    // The whole row: the toolkit then also tells a screen reader what the
    // cell says now (a changed value alone only repaints it).
    wxDataViewVirtualListModel::RowChanged(ShownRow(nRow));
}

// Rebuilds the whole order and resets the control, whose rows now stand for other queue rows. A
// selection to be kept must therefore be held as queue rows, as the view's SortBy does.
void CUploadQueueModel::SetSortOrder(const ListSortOrder& order) {
    m_sortOrder = order;
    m_arrOrder = SortedRows(
        Rows().size(), m_sortOrder, [](size_t) { return false; },
        [this](size_t a, size_t b, int nColumn) { return CompareRows(a, b, nColumn); });
    IndexShownRows();
    Reset(static_cast<unsigned int>(m_arrOrder.size()));
}

// Order {2, 0, 1} gives {1, 2, 0}: queue row 0 is shown at 1, row 1 at 2 and row 2 at 0.
void CUploadQueueModel::IndexShownRows() {
    m_arrShownOf.assign(m_arrOrder.size(), 0);
    for (size_t i = 0; i < m_arrOrder.size(); ++i)
        if (m_arrOrder[i] < m_arrShownOf.size())
            m_arrShownOf[m_arrOrder[i]] = static_cast<unsigned int>(i);
}

// Negative when a comes first, positive when b does. Both must be valid queue rows, as they are
// not checked here. The file name decides for its own column and breaks ties in the others.
int CUploadQueueModel::CompareRows(size_t a, size_t b, int nColumn) const {
    const UploadItem& itemA = Rows()[a];
    const UploadItem& itemB = Rows()[b];
    int nCompare = 0;
    if (nColumn == ColTargetFolder) {
        nCompare = CompareTexts(FolderText(itemA), FolderText(itemB));
    } else if (nColumn == ColProgress) {
        // By state, then by how far it got.
        if (itemA.state != itemB.state)
            nCompare = static_cast<int>(itemA.state) < static_cast<int>(itemB.state) ? -1 : 1;
        else if (itemA.nPercent != itemB.nPercent)
            nCompare = itemA.nPercent < itemB.nPercent ? -1 : 1;
    }
    if (nCompare == 0)
        nCompare = CompareTexts(LocalTextToDisplay(itemA.strFileName),
                                LocalTextToDisplay(itemB.strFileName));
    return nCompare;
}

// A row beyond the order comes back unchanged, so callers still have to check the result against
// Rows().
size_t CUploadQueueModel::QueueRow(unsigned int nShownRow) const {
    return nShownRow < m_arrOrder.size() ? m_arrOrder[nShownRow] : nShownRow;
}

unsigned int CUploadQueueModel::ShownRow(size_t nQueueRow) const {
    return nQueueRow < m_arrShownOf.size() ? m_arrShownOf[nQueueRow]
                                           : static_cast<unsigned int>(nQueueRow);
}

// -1 stands for no item, such as the empty space below the rows.
int CUploadQueueModel::QueueRowOfItem(const wxDataViewItem& item) const {
    return item.IsOk() ? static_cast<int>(QueueRow(GetRow(item))) : -1;
}

// States without a text of their own give "", which leaves the cell's text empty.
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

// Only the Reading text has a placeholder, so GetValueByRow passes that one through TrWith and the
// rest through Tr.
const char* CUploadQueueModel::DownloadText(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Reading:
        return TR_NOOP("下载：%1%");
    case DownloadOutcome::Downloaded:
        return TR_NOOP("下载：已完成");
    case DownloadOutcome::Same:
        return TR_NOOP("下载：本地相同");
    case DownloadOutcome::Kept:
        return TR_NOOP("下载：保留了本地文件");
    case DownloadOutcome::Replaced:
        return TR_NOOP("下载：已替换本地文件");
    case DownloadOutcome::KeptBoth:
        return TR_NOOP("下载：两个都保留");
    case DownloadOutcome::Skipped:
        return TR_NOOP("下载：已跳过");
    case DownloadOutcome::Failed:
        return TR_NOOP("下载失败");
    }
    return "";
}

wxString CUploadQueueModel::FolderText(const UploadItem& item) {
    if (item.download)
        return wxString::FromUTF8(NativeLocalPath(LocalFolderOf(item.strLocalPath)));
    return wxString::FromUTF8(ServiceToUtf8(item.folder.Text()));
}

// These names must agree with the variants GetValueByRow fills in for the same columns.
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

void CUploadQueueModel::GetValueByRow(wxVariant& variant, unsigned int nShown,
                                      unsigned int col) const {
    const auto& rows = Rows();
    const size_t row = QueueRow(nShown);
    // The order can outlast the rows: after Detach the maps are still filled but Rows() is empty,
    // and the variant is left as it came.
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
        variant = FolderText(item);
        break;
    case ColProgress:
        if (item.download) {
            // A negative percentage counts as 0 here, in the bar and in the text alike.
            const int nPercent = std::max(item.nPercent, 0);
            variant = CProgressCellData::MakeVariant(
                nPercent,
                *item.download == DownloadOutcome::Reading
                    ? TrWith(DownloadText(*item.download), {wxString::Format("%d", nPercent)})
                    : Tr(DownloadText(*item.download)));
            break;
        }
        // Sent, and its run's listing is still to prove it: not unknown yet.
        variant = CProgressCellData::MakeVariant(
            item.nPercent, Tr(item.bAwaitingProof ? kAwaitingProofText : StateText(item.state)));
        break;
    default:
        variant = wxString(); // the filler column
        break;
    }
}

// Returns a reference, so the empty list is static and outlives the call after Detach.
const std::vector<UploadItem>& CUploadQueueModel::Rows() const {
    static const std::vector<UploadItem> kNoRows;
    return m_pSession ? m_pSession->Uploads() : kNoRows;
}
