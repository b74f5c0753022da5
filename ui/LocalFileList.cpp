#include "ui/LocalFileList.h"
#include "ui/Translation.h"

#include "platform/desktop/DesktopApps.h"
#include "ui/DisplayText.h"
#include "ui/ListColumns.h"
#include "ui/LocalFolderChangeHandler.h"
#include "ui/NativeListSupport.h"
#include "ui/QueueFileSink.h"
#include "ui/ShellItemMenu.h"
#include "ui/SystemImageLists.h"

#include <wx/config.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/utils.h>

#include <algorithm>
#include <unordered_set>

// A column's position here is its index in the model, so the order has to agree with the Col
// values that GetItemText() switches on.
const ListColumnInfo CLocalFileList::kColumns[4] = {
    {TR_NOOP("本地文件名"), "Col1", 120, MakeIconTextRenderer},
    {TR_NOOP("大小"), "Col2", 60, MakeTextRenderer},
    {TR_NOOP("类型"), "Col3", 120, MakeTextRenderer},
    {TR_NOOP("修改日期"), "Col4", 120, MakeTextRenderer},
};

CLocalFileList::CLocalFileList() = default;

// The model is reference counted, and the base control still holds it when its own destructor
// runs, after m_entries is gone. So it is detached here first. It is null when Create() did not
// get that far.
CLocalFileList::~CLocalFileList() {
    SaveState();
    if (m_pModel)
        m_pModel->Detach();
}

bool CLocalFileList::Create(wxWindow* pParent, ILocalListOwner* pOwner, wxWindowID id) {
    // Every key comes to the list, Tab and Enter too, also inside the bar.
    if (!wxDataViewCtrl::Create(pParent, id, wxDefaultPosition, wxDefaultSize,
                                wxDV_MULTIPLE | wxBORDER_SUNKEN | wxWANTS_CHARS))
        return false;
    m_pOwner = pOwner;
    m_pChanges = std::make_unique<CLocalFolderChangeHandler>(
        [this](const std::string& strFolder) { ReadFolderForChange(strFolder); });
    // Until a folder is read, "." is shown and followed.
    m_pChanges->Follow(m_strFolder);
    m_pModel = new CLocalListModel(*this);
    AssociateModel(m_pModel.get());
    // The size and date columns also fit a large size and a late date and time.
    const wxString arrSamples[4] = {
        wxString(), wxString(FormatFileSize(999'999'999'999)), wxString(),
        wxString(FormatLocalTime(SampleWideTime()).c_str(), wxConvLibc)};
    AppendListColumns(this, kColumns, 4, arrSamples);
#ifdef _WIN32
    EnableDragSource(wxDataFormat(wxDF_FILENAME));
#else
    EnableDragSource(wxDataFormat("text/uri-list"));
#endif
    KeepSelectionOnPress(*this);
    SetAccessibleName(*this, Tr(kAccessibleName));

    Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CLocalFileList::OnItemActivated, this);
    Bind(wxEVT_KEY_DOWN, &CLocalFileList::OnKeyDown, this);
    Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CLocalFileList::OnItemContextMenu, this);
    Bind(wxEVT_CONTEXT_MENU, &CLocalFileList::OnContextMenu, this);
    Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, &CLocalFileList::OnBeginDrag, this);
    Bind(wxEVT_DATAVIEW_COLUMN_SORTED, &CLocalFileList::OnColumnSorted, this);
    m_sortOrder = ReadListSortOrder(kSortKey, 4);
    ShowSortIndicator(this, ShownSortOrder(), CLocalListModel::ColCount);
    return true;
}

ListSortOrder CLocalFileList::ShownSortOrder() const {
    // With no order chosen the list is by name, folders first.
    return m_sortOrder.nColumn < 0 ? ListSortOrder{CLocalListModel::ColName, true} : m_sortOrder;
}

void CLocalFileList::SortByColumn(std::vector<LocalEntry>& entries,
                                  const std::string& strFolder) const {
    const ListSortOrder order = ShownSortOrder();
    // The entries come sorted by name: that order needs nothing more.
    if (order == ListSortOrder{CLocalListModel::ColName, true})
        return;
    // The type texts are looked up once each, not on every comparison.
    std::vector<wxString> arrTypes;
    if (order.nColumn == CLocalListModel::ColType)
        for (const LocalEntry& entry : entries)
            arrTypes.push_back(entry.IsParent()
                                   ? wxString()
                                   : LocalTextToDisplay(LocalTypeText(
                                         JoinLocalPath(strFolder, entry.name), entry.IsFolder())));
    auto compare = [&](size_t a, size_t b, int nColumn) {
        const LocalEntry &entryA = entries[a], &entryB = entries[b];
        switch (nColumn) {
        case CLocalListModel::ColSize:
            // Folders have no size: they keep to their names.
            if (!entryA.IsFolder() && entryA.size != entryB.size)
                return entryA.size < entryB.size ? -1 : 1;
            break;
        case CLocalListModel::ColType:
            if (int nCompare = CompareTexts(arrTypes[a], arrTypes[b]))
                return nCompare;
            break;
        case CLocalListModel::ColDate:
            if (entryA.lastWriteTime != entryB.lastWriteTime)
                return entryA.lastWriteTime < entryB.lastWriteTime ? -1 : 1;
            break;
        default:
            break;
        }
        // The name order the entries came in.
        return a < b ? -1 : a > b ? 1 : 0;
    };
    std::vector<size_t> arrOrder = SortedRows(
        entries.size(), order, [&](size_t i) { return entries[i].IsFolder(); }, compare);
    // ".." stays on top in every order.
    std::stable_partition(arrOrder.begin(), arrOrder.end(),
                          [&](size_t i) { return entries[i].IsParent(); });
    std::vector<LocalEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : arrOrder)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

void CLocalFileList::OnColumnSorted(wxDataViewEvent&) {
    // The toolkit has turned the heading's arrow: the rows follow it, the
    // selection kept on the same names.
    m_sortOrder = ShownHeadingOrder(this);
    WriteListSortOrder(kSortKey, m_sortOrder);
    ReadFolderInOrder();
}

// The cursor object restores the pointer when it goes out of scope, whether the read succeeds or
// fails.
bool CLocalFileList::OnOpenFolder(const std::string& strPath) {
    wxBusyCursor wait;
    return ReadFolder(strPath);
}

bool CLocalFileList::ReadFolderForChange(const std::string& strPath) {
    return ReadFolder(strPath);
}

void CLocalFileList::ShowEntries(std::vector<LocalEntry> entries, const std::string& strFolder) {
    // The same folder read again keeps its selection and focus on the same
    // names, so that nothing acts on other files than the user chose.
    bool bSameFolder = strFolder == m_strFolder;
    std::unordered_set<std::string> selected;
    std::string strFocused;
    if (bSameFolder) {
        for (long i : GetSelectedRows())
            selected.insert(m_entries[i].name);
        long nFocused = GetFocusedRow();
        if (nFocused >= 0)
            strFocused = m_entries[nFocused].name;
    }
    if (GetSelectedItemsCount() > 0)
        UnselectAll();

    m_entries = std::move(entries);
    m_strFolder = strFolder;
    m_pModel->Reset(static_cast<unsigned int>(m_entries.size()));
    if (bSameFolder && (!selected.empty() || !strFocused.empty())) {
        wxDataViewItemArray arrSelected;
        long nFocused = -1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const std::string& name = m_entries[i].name;
            if (selected.count(name))
                arrSelected.push_back(ItemOf(static_cast<long>(i)));
            if (name == strFocused)
                nFocused = static_cast<long>(i);
        }
        // The focus first: moving it may change the selection.
        if (nFocused >= 0)
            SetFocusedRow(nFocused);
        SetSelections(arrSelected);
    } else if (!bSameFolder && !m_entries.empty()) {
        // Another folder starts at its top, the focus on its first row.
        SetFocusedRow(0);
        UnselectAll();
        EnsureVisible(ItemOf(0));
    }
}

void CLocalFileList::ReadFolderInOrder() {
    std::vector<LocalEntry> entries = m_entries;
    SortLocalEntries(entries);
    SortByColumn(entries, m_strFolder);
    ShowEntries(std::move(entries), m_strFolder);
}

bool CLocalFileList::ReadFolder(const std::string& strPath) {
    std::string strFolder = DropTrailingSlash(strPath);
    std::vector<LocalEntry> entries;
    if (strFolder.empty() || !ReadLocalFolder(strFolder, entries))
        return false;
    SortLocalEntries(entries);
    SortByColumn(entries, strFolder);
    const bool bEntered = strFolder != m_strFolder;
    ShowEntries(std::move(entries), strFolder);
    ++m_nReadCount;

    m_pChanges->Follow(m_strFolder);
    if (bEntered && m_fnFolderEntered)
        m_fnFolderEntered(m_strFolder);
    return true;
}

wxDataViewItem CLocalFileList::ItemOf(long nItem) const {
    return m_pModel->GetItem(static_cast<unsigned int>(nItem));
}

long CLocalFileList::RowOf(const wxDataViewItem& item) const {
    if (!item.IsOk())
        return -1;
    // Callers index m_entries with the result after testing only for a negative value, so an item
    // past the end must become -1 here.
    long nRow = static_cast<long>(m_pModel->GetRow(item));
    return nRow < GetItemCount() ? nRow : -1;
}

std::vector<long> CLocalFileList::GetSelectedRows() const {
    wxDataViewItemArray arrItems;
    GetSelections(arrItems);
    std::vector<long> arrRows;
    arrRows.reserve(arrItems.size());
    for (const wxDataViewItem& item : arrItems) {
        long nRow = RowOf(item);
        if (nRow >= 0)
            arrRows.push_back(nRow);
    }
    // Callers count on item order: the first element serves as the topmost selected row, and paths
    // are queued and dragged in this order.
    std::sort(arrRows.begin(), arrRows.end());
    return arrRows;
}

bool CLocalFileList::IsRowSelected(long nItem) const {
    return nItem >= 0 && nItem < GetItemCount() && IsSelected(ItemOf(nItem));
}

void CLocalFileList::SelectRow(long nItem, bool bSelect) {
    if (nItem < 0 || nItem >= GetItemCount())
        return;
    if (bSelect)
        Select(ItemOf(nItem));
    else
        Unselect(ItemOf(nItem));
}

long CLocalFileList::GetFocusedRow() const {
    return RowOf(GetCurrentItem());
}

void CLocalFileList::SetFocusedRow(long nItem) {
    if (nItem >= 0 && nItem < GetItemCount())
        SetCurrentItem(ItemOf(nItem));
}

void CLocalFileList::SelectOnlyRow(long nItem) {
    if (nItem < 0 || nItem >= GetItemCount())
        return;
    // The selection is cleared after the focus moves, because that move may itself select a row;
    // nItem then ends as the only one selected.
    SetFocusedRow(nItem);
    UnselectAll();
    SelectRow(nItem);
    EnsureVisible(ItemOf(nItem));
}

wxRect CLocalFileList::GetRowNameRect(long nItem) const {
    if (nItem < 0 || nItem >= GetItemCount())
        return wxRect();
    return GetItemRect(ItemOf(nItem), GetColumn(CLocalListModel::ColName));
}

// An entry "a.txt" in "/home/u" gives "/home/u/a.txt", while ".." gives the folder above. A row
// out of range gives "".
std::string CLocalFileList::GetFullPath(long nItem) const {
    if (nItem < 0 || nItem >= GetItemCount())
        return std::string();
    const LocalEntry& entry = m_entries[nItem];
    return entry.IsParent() ? ParentOfFolder(m_strFolder) : JoinLocalPath(m_strFolder, entry.name);
}

std::vector<std::string> CLocalFileList::GetSelectedPaths() const {
    std::vector<std::string> arrPaths;
    for (long i : GetSelectedRows()) {
        // ".." stands for the folder that holds the one shown: trashing or opening
        // it along with a selection would act on far more than was chosen.
        if (m_entries[i].IsParent())
            continue;
        std::string path = GetFullPath(i);
        if (!path.empty())
            arrPaths.push_back(std::move(path));
    }
    return arrPaths;
}

std::vector<std::string> CLocalFileList::GetSelectedFilePaths() const {
    std::vector<std::string> arrPaths;
    for (long i : GetSelectedRows()) {
        if (!m_entries[i].IsFolder())
            arrPaths.push_back(GetFullPath(i));
    }
    return arrPaths;
}

wxString CLocalFileList::GetItemText(long nItem, int nColumn) const {
    // Counted before the range check, so calls that return no text count as well.
    ++m_nCellTexts;
    if (nItem < 0 || nItem >= GetItemCount())
        return wxString();
    const LocalEntry& entry = m_entries[nItem];
    switch (nColumn) {
    case CLocalListModel::ColName:
        return LocalTextToDisplay(entry.name);
    case CLocalListModel::ColSize:
        return entry.IsFolder() ? wxString() : wxString(FormatFileSize(entry.size));
    case CLocalListModel::ColType:
        if (entry.IsParent())
            return Tr(kFolderTypeText);
        return LocalTextToDisplay(LocalTypeText(GetFullPath(nItem), entry.IsFolder()));
    case CLocalListModel::ColDate:
        if (entry.IsParent())
            return wxString();
        // Decoded with the same converter as the sample in Create(), so the width measured there
        // fits the text drawn here.
        return wxString(FormatLocalTime(entry.lastWriteTime).c_str(), wxConvLibc);
    default:
        return wxString();
    }
}

int CLocalFileList::GetItemImage(long nItem) const {
    if (nItem < 0 || nItem >= GetItemCount())
        return 0;
    return GetSystemIconIndex(GetFullPath(nItem), m_entries[nItem].attributes);
}

void CLocalFileList::ActivateItem(long nItem) {
    if (nItem < 0 || nItem >= GetItemCount())
        return;
    std::string strPath = GetFullPath(nItem);
    bool bParent = m_entries[nItem].IsParent();
    // The location box shows the path before it is known whether the item is a folder.
    if (m_pOwner)
        m_pOwner->OnShowLocation(strPath);
    if (!OnOpenFolder(strPath) && !bParent)
        QueueFiles({strPath}); // a file is queued for upload
}

void CLocalFileList::QueueFiles(const std::vector<std::string>& arrPaths) {
    if (arrPaths.empty() || !m_pOwner)
        return;
    if (IQueueFileSink* pSink = m_pOwner->GetQueueFileSink())
        pSink->QueueFiles(arrPaths);
}

// An item that is no row becomes -1, which ActivateItem() ignores.
void CLocalFileList::OnItemActivated(wxDataViewEvent& event) {
    // Enter is handled as a key; what comes here is a double-click on an item.
    ActivateItem(RowOf(event.GetItem()));
}

void CLocalFileList::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
        // On a folder Enter opens it; on a file it queues the selected files,
        // all to one folder.
        long nFocused = GetFocusedRow();
        if (nFocused >= 0 && nFocused < GetItemCount() &&
            !m_entries[static_cast<size_t>(nFocused)].IsFolder())
            QueueFiles(GetSelectedFilePaths());
        else if (nFocused >= 0)
            OnOpenFolder(GetFullPath(nFocused));
        break;
    }
    case WXK_BACK:
        OnOpenFolder(ParentOfFolder(m_strFolder));
        break;
    case WXK_TAB:
        // The bar's only other control, whichever way.
        if (m_pOwner)
            m_pOwner->FocusLocation();
        break;
    default:
        event.Skip();
        break;
    }
}

void CLocalFileList::OnItemContextMenu(wxDataViewEvent& event) {
    // A click beside the rows opens nothing.
    if (RowOf(event.GetItem()) < 0)
        return;
    ShowContextMenu(wxGetMousePosition());
}

void CLocalFileList::OnContextMenu(wxContextMenuEvent& event) {
    // A right-click is handled above; this is the menu key or Shift+F10.
    if (event.GetPosition() != wxDefaultPosition)
        return;
    long nFocused = GetFocusedRow();
    // The menu acts on the selection, so it must open beside a selected row. With the focus on row
    // 5 and rows 2 and 4 selected, it opens at row 2.
    if (nFocused < 0 || !IsRowSelected(nFocused)) {
        std::vector<long> arrRows = GetSelectedRows();
        nFocused = arrRows.empty() ? -1 : arrRows.front();
    }
    if (nFocused < 0)
        return;
    wxRect rect = GetRowNameRect(nFocused);
    // The rectangle is in the coordinates of the window that draws the rows, so that window
    // converts it, not the list around it.
    ShowContextMenu(GetMainWindow()->ClientToScreen(rect.GetBottomLeft()));
}

void CLocalFileList::ShowContextMenu(const wxPoint& screenPoint) {
    std::vector<std::string> arrPaths = GetSelectedPaths();
    if (arrPaths.empty())
        return;
    CShellItemMenu menu;
    menu.SetItems(arrPaths);
    if (m_pOwner && m_pOwner->GetQueueFileSink()) {
        std::vector<std::string> arrFiles = GetSelectedFilePaths();
        bool bAny = !arrFiles.empty();
        menu.AddProgramCommand(Tr("加入上传队列(&U)"), bAny,
                               [this, arrFiles = std::move(arrFiles)] { QueueFiles(arrFiles); });
    }
    menu.Show(this, screenPoint.x, screenPoint.y);
}

// The caller owns the returned object. Null means there is nothing to drag.
wxDataObject* CLocalFileList::MakeDragData() const {
#ifdef _WIN32
    // The shell's own kind of file drag: a list of paths.
    auto* pFiles = new wxFileDataObject;
    for (long i : GetSelectedRows()) {
        if (!m_entries[i].IsParent())
            pFiles->AddFile(wxString::FromUTF8(GetFullPath(i)));
    }
    if (pFiles->GetFilenames().empty()) {
        delete pFiles;
        return nullptr;
    }
    return pFiles;
#else
    std::string uriList;
    wxString strText;
    for (long i : GetSelectedRows()) {
        if (m_entries[i].IsParent())
            continue;
        std::string uri = PathToFileUri(GetFullPath(i));
        // A path without an address is left out of the plain text too, so both formats name the
        // same items. Each address ends with a line break, as text/uri-list requires, while the
        // text has breaks only between paths.
        if (uri.empty())
            continue;
        uriList += uri + "\r\n";
        if (!strText.empty())
            strText += "\n";
        strText += LocalTextToDisplay(GetFullPath(i));
    }
    if (uriList.empty())
        return nullptr;
    auto* pData = new wxDataObjectComposite;
    auto* pUris = new wxCustomDataObject(wxDataFormat("text/uri-list"));
    pUris->SetData(uriList.size(), uriList.data());
    // The composite owns the parts added to it; the flag makes the address list the preferred
    // format.
    pData->Add(pUris, true);
    pData->Add(new wxTextDataObject(strText));
    return pData;
#endif
}

void CLocalFileList::OnBeginDrag(wxDataViewEvent& event) {
    // The control owns the data from here (until the next drag, or its end).
    wxDataObject* pData = MakeDragData();
    if (!pData) {
        // Without a veto the control would go on with a drag that has no data.
        event.Veto();
        return;
    }
    event.SetDataObject(pData);
    // Only copying is offered, so a drop target is not invited to move the files out of the
    // folder.
    event.SetDragFlags(wxDrag_CopyOnly);
}

void CLocalFileList::SaveState() {
    if (m_bStateSaved || !m_pOwner)
        return;
    m_bStateSaved = true;
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return;
    // A folder name that is not UTF-8 cannot be kept in the settings file.
    wxString strFolder = wxString::FromUTF8(m_strFolder.data(), m_strFolder.size());
    if (!strFolder.empty())
        pConfig->Write(m_strLastFolderKey, strFolder);
    SaveListColumnWidths(this, kColumns, 4);
    // The frame has saved its own state by now; this comes after it.
    pConfig->Flush();
}
