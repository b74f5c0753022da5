/*
 * Hosts the upload queue's list control in a panel and connects it to a CUploadQueueModel. Create
 * has to succeed first, since the other methods use the list and the model mostly without
 * checking. Selections, sorting and tooltips all work in queue rows, which the model translates
 * from the positions shown, so callers need not know the current sort order.
 */
#include "ui/UploadQueueView.h"
#include "ui/Translation.h"

#include "ui/ListColumns.h"
#include "ui/NativeListSupport.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/Resources.h"

#include <algorithm>

namespace {

wxDataViewRenderer* MakeProgressRenderer() {
    return new CProgressCellRenderer();
}

} // namespace

// In the order of the model's Column values: file name, folder, progress.
const ListColumnInfo CUploadQueueView::kColumns[3] = {
    {TR_NOOP("上传文件名"), "WebCol1", 120, MakeIconTextRenderer},
    {TR_NOOP("上传路径"), "WebCol2", 60, MakeTextRenderer},
    {TR_NOOP("上传进度"), "WebCol3", 120, MakeProgressRenderer, TR_NOOP("结果未知")},
};

bool CUploadQueueView::Create(wxWindow* pParent, wxWindowID id, const CSiteSession& session) {
    // A sunken client edge and no border of its own, whatever the frame asks.
    if (!wxPanel::Create(pParent, id, wxDefaultPosition, wxDefaultSize,
                         wxBORDER_SUNKEN | wxTAB_TRAVERSAL))
        return false;
    m_wndQueue = new wxDataViewCtrl(this, IDC_UPLOAD_QUEUE, wxPoint(0, 0), wxSize(100, 100),
                                    wxDV_MULTIPLE | wxDV_HORIZ_RULES | wxBORDER_NONE);
    m_pModel = new CUploadQueueModel(session);
    m_wndQueue->AssociateModel(m_pModel.get());
    AppendListColumns(m_wndQueue, kColumns, 3);
    SetAccessibleName(*m_wndQueue, Tr(kListAccessibleName));
    Bind(wxEVT_SIZE, &CUploadQueueView::OnSize, this);
    Bind(wxEVT_SET_FOCUS, &CUploadQueueView::OnSetFocus, this);
    m_wndQueue->GetMainWindow()->Bind(wxEVT_MOTION, &CUploadQueueView::OnListMotion, this);
    // A click on a heading already shows the new order there, hence the false.
    BindHeadingSort(m_wndQueue, kSortKey,
                    [this](const ListSortOrder& order) { SortBy(order, false); });
    // Comes last because it needs the model attached and the columns in place.
    SortBy(ReadListSortOrder(kSortKey, 3));
    return true;
}

// The control reports shown positions, so the queue rows are sorted afterwards: with order {2, 0,
// 1} and the top two rows selected, the result is {0, 2}.
std::vector<int> CUploadQueueView::GetSelectedRows() const {
    std::vector<int> arrRows;
    wxDataViewItemArray arrItems;
    m_wndQueue->GetSelections(arrItems);
    for (const wxDataViewItem& item : arrItems)
        arrRows.push_back(m_pModel->QueueRowOfItem(item));
    std::sort(arrRows.begin(), arrRows.end());
    return arrRows;
}

// The selection is read as queue rows before the model reorders, because shown positions change
// their meaning then.
void CUploadQueueView::SortBy(const ListSortOrder& order, bool bShowOrder) {
    SortListKeepingSelection(m_wndQueue, *m_pModel, GetSelectedRows(), order, bShowOrder, 3);
}

void CUploadQueueView::SaveColumnWidths() {
    SaveListColumnWidths(m_wndQueue, kColumns, 3);
}

void CUploadQueueView::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (m_wndQueue)
        m_wndQueue->SetSize(0, 0, GetClientSize().x, GetClientSize().y);
}

// The panel has no use for the focus itself, so it hands it on and keys reach the list.
void CUploadQueueView::OnSetFocus(wxFocusEvent& event) {
    if (m_wndQueue)
        m_wndQueue->SetFocus();
    else
        event.Skip();
}

// Takes a queue row; -1 and rows no longer there give an empty tip.
wxString CUploadQueueView::TipOfRow(int nRow) const {
    const auto& rows = m_pModel->Rows();
    if (nRow < 0 || nRow >= static_cast<int>(rows.size()))
        return wxString();
    return wxString::FromUTF8(rows[static_cast<size_t>(nRow)].strFailure);
}

void CUploadQueueView::OnListMotion(wxMouseEvent& event) {
    event.Skip();
    wxDataViewItem item;
    wxDataViewColumn* pColumn = nullptr;
    m_wndQueue->HitTest(event.GetPosition(), item, pColumn);
    wxString tip = item.IsOk() ? TipOfRow(m_pModel->QueueRowOfItem(item)) : wxString();
    wxWindow* pList = m_wndQueue->GetMainWindow();
    // Motion events come in quick succession, so the tip is set only when its text changes; an
    // empty one clears the last row's.
    if (pList->GetToolTipText() != tip)
        pList->SetToolTip(tip);
}
