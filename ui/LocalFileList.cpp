#include "ui/LocalFileList.h"
#include "ui/Translation.h"

#include "platform/desktop/DesktopApps.h"
#include "ui/DisplayText.h"
#include "ui/LocalFolderChangeHandler.h"
#include "ui/QueueFileSink.h"
#include "ui/ShellItemMenu.h"
#include "ui/ShellTreeBar.h"
#include "ui/ListColumns.h"
#include "ui/SystemImageLists.h"

#include <wx/config.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/utils.h>

#include <memory>
#include <unordered_set>

const CLocalFileList::ColumnSpec CLocalFileList::kColumns[4] = {
    {TR_NOOP("本地文件名"), "/Setup/Col1", 120},
    {TR_NOOP("大小"), "/Setup/Col2", 60},
    {TR_NOOP("类型"), "/Setup/Col3", 120},
    {TR_NOOP("修改日期"), "/Setup/Col4", 120},
};

CLocalFileList::~CLocalFileList() {
    SaveState();
}

bool CLocalFileList::Create(CShellTreeBar* pBar, wxWindowID id) {
    // Every key comes to the list, Tab and Enter too, also inside the bar.
    if (!wxListCtrl::Create(pBar, id, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN | wxWANTS_CHARS))
        return false;
    m_pBar = pBar;
    wxConfigBase* pConfig = wxConfigBase::Get();
    // With no stored width a column fits a large size and a late date and time.
    const wxString arrSamples[4] = {
        wxString(), wxString(FormatFileSize(999'999'999'999)), wxString(),
        wxString(FormatLocalTime(SampleWideTime()).c_str(), wxConvLibc)};
    for (int i = 0; i < 4; ++i) {
        const int nFitted = FittedColumnWidth(this, Tr(kColumns[i].pszHeading), arrSamples[i],
                                              kColumns[i].nDefaultWidth, i == 0);
        long nWidth = nFitted;
        if (pConfig)
            pConfig->Read(kColumns[i].pszWidthKey, &nWidth, nFitted);
        if (nWidth <= 0)
            nWidth = nFitted;
        InsertColumn(i, Tr(kColumns[i].pszHeading), wxLIST_FORMAT_LEFT, static_cast<int>(nWidth));
    }
    // Shared with the program's other lists; the list never owns it.
    if (wxImageList* pImages = GetSystemImageList(1))
        SetImageList(pImages, wxIMAGE_LIST_SMALL);

    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CLocalFileList::OnItemActivated, this);
    Bind(wxEVT_KEY_DOWN, &CLocalFileList::OnKeyDown, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CLocalFileList::OnItemRightClick, this);
    Bind(wxEVT_CONTEXT_MENU, &CLocalFileList::OnContextMenu, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, &CLocalFileList::OnBeginDrag, this);
    return true;
}

bool CLocalFileList::OnOpenFolder(const std::string& strPath) {
    wxBusyCursor wait;
    return ReadFolder(strPath);
}

bool CLocalFileList::ReadFolderForChange(const std::string& strPath) {
    return ReadFolder(strPath);
}

bool CLocalFileList::ReadFolder(const std::string& strPath) {
    std::string strFolder = DropTrailingSlash(strPath);
    std::vector<LocalEntry> entries;
    if (strFolder.empty() || !ReadLocalFolder(strFolder, entries))
        return false;
    SortLocalEntries(entries);

    // The same folder read again keeps its selection and focus on the same
    // names, so that nothing acts on other files than the user chose.
    bool bSameFolder = strFolder == m_strFolder;
    std::unordered_set<std::string> selected;
    std::string strFocused;
    if (bSameFolder) {
        for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            selected.insert(m_entries[i].name);
        long nFocused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        if (nFocused >= 0 && nFocused < static_cast<long>(m_entries.size()))
            strFocused = m_entries[nFocused].name;
    }
    if (!m_entries.empty())
        SetItemState(-1, 0, wxLIST_STATE_SELECTED);

    m_entries = std::move(entries);
    m_strFolder = strFolder;
    ++m_nReadCount;
    SetItemCount(static_cast<long>(m_entries.size()));
    if (bSameFolder && (!selected.empty() || !strFocused.empty())) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const std::string& name = m_entries[i].name;
            long nItem = static_cast<long>(i);
            if (selected.count(name))
                SetItemState(nItem, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            if (name == strFocused)
                SetItemState(nItem, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        }
    } else if (!bSameFolder) {
        // Another folder starts at its top, the focus on its first row.
        SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        EnsureVisible(0);
    }
    Refresh();

    if (m_pBar && m_pBar->GetChangeHandler()) {
        FolderChangeWatcher& watcher = GetLocalFolderWatcher();
        watcher.StopAllWatches();
        watcher.StartWatch(m_strFolder, kLocalNotifyFilter, m_pBar->GetChangeHandler(), true);
    }
    return true;
}

std::string CLocalFileList::GetFullPath(long nItem) const {
    if (nItem < 0 || nItem >= static_cast<long>(m_entries.size()))
        return std::string();
    const LocalEntry& entry = m_entries[nItem];
    return entry.IsParent() ? ParentOfFolder(m_strFolder) : JoinLocalPath(m_strFolder, entry.name);
}

std::vector<std::string> CLocalFileList::GetSelectedPaths() const {
    std::vector<std::string> arrPaths;
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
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
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (!m_entries[i].IsFolder())
            arrPaths.push_back(GetFullPath(i));
    }
    return arrPaths;
}

wxString CLocalFileList::OnGetItemText(long nItem, long nColumn) const {
    if (nItem < 0 || nItem >= static_cast<long>(m_entries.size()))
        return wxString();
    const LocalEntry& entry = m_entries[nItem];
    switch (nColumn) {
    case 0:
        return LocalTextToDisplay(entry.name);
    case 1:
        return entry.IsFolder() ? wxString() : wxString(FormatFileSize(entry.size));
    case 2:
        if (entry.IsParent())
            return Tr(kFolderTypeText);
        return LocalTextToDisplay(LocalTypeText(GetFullPath(nItem), entry.IsFolder()));
    case 3:
        if (entry.IsParent())
            return wxString();
        return wxString(FormatLocalTime(entry.lastWriteTime).c_str(), wxConvLibc);
    default:
        return wxString();
    }
}

int CLocalFileList::OnGetItemImage(long nItem) const {
    if (nItem < 0 || nItem >= static_cast<long>(m_entries.size()))
        return 0;
    return GetSystemIconIndex(GetFullPath(nItem), m_entries[nItem].attributes);
}

void CLocalFileList::ActivateItem(long nItem) {
    if (nItem < 0 || nItem >= static_cast<long>(m_entries.size()))
        return;
    std::string strPath = GetFullPath(nItem);
    bool bParent = m_entries[nItem].IsParent();
    // WM_APP_SHOWLOCATION: before it is known whether the item is a folder.
    if (m_pBar)
        m_pBar->OnShowLocation(strPath);
    if (!OnOpenFolder(strPath) && !bParent)
        QueueFiles({strPath}); // WM_APP_QUEUEFILE
}

void CLocalFileList::QueueFiles(const std::vector<std::string>& arrPaths) {
    if (arrPaths.empty() || !m_pBar)
        return;
    if (IQueueFileSink* pSink = m_pBar->GetQueueFileSink())
        pSink->QueueFiles(arrPaths);
}

void CLocalFileList::OnItemActivated(wxListEvent& event) {
    // Enter is handled as a key; what comes here is a double-click on an item.
    ActivateItem(event.GetIndex());
}

void CLocalFileList::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
        // A file is not queued by Enter.
        long nFocused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        if (nFocused >= 0)
            OnOpenFolder(GetFullPath(nFocused));
        break;
    }
    case WXK_BACK:
        OnOpenFolder(ParentOfFolder(m_strFolder));
        break;
    case WXK_TAB:
        // The bar's only other control, whichever way.
        if (m_pBar)
            m_pBar->FocusLocation();
        break;
    default:
        event.Skip();
        break;
    }
}

void CLocalFileList::OnItemRightClick(wxListEvent& event) {
    if (event.GetIndex() < 0)
        return;
    ShowContextMenu(wxGetMousePosition());
}

void CLocalFileList::OnContextMenu(wxContextMenuEvent& event) {
    // A right-click is handled above; this is the menu key or Shift+F10.
    if (event.GetPosition() != wxDefaultPosition)
        return;
    long nFocused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (nFocused < 0 || GetItemState(nFocused, wxLIST_STATE_SELECTED) == 0)
        nFocused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (nFocused < 0)
        return;
    wxRect rect;
    GetItemRect(nFocused, rect, wxLIST_RECT_LABEL);
    ShowContextMenu(ClientToScreen(rect.GetBottomLeft()));
}

void CLocalFileList::ShowContextMenu(const wxPoint& screenPoint) {
    std::vector<std::string> arrPaths = GetSelectedPaths();
    if (arrPaths.empty())
        return;
    CShellItemMenu menu;
    menu.SetItems(arrPaths);
    if (m_pBar && m_pBar->GetQueueFileSink()) {
        std::vector<std::string> arrFiles = GetSelectedFilePaths();
        bool bAny = !arrFiles.empty();
        menu.AddProgramCommand(Tr("加入上传队列(&U)"), bAny,
                               [this, arrFiles = std::move(arrFiles)] { QueueFiles(arrFiles); });
    }
    menu.Show(this, screenPoint.x, screenPoint.y);
}

wxDataObject* CLocalFileList::MakeDragData() const {
    std::string uriList;
    wxString strText;
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (m_entries[i].IsParent())
            continue;
        std::string uri = PathToFileUri(GetFullPath(i));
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
    pData->Add(pUris, true);
    pData->Add(new wxTextDataObject(strText));
    return pData;
}

void CLocalFileList::OnBeginDrag(wxListEvent&) {
    std::unique_ptr<wxDataObject> pData(MakeDragData());
    if (!pData)
        return;
    wxDropSource source(*pData, this);
    source.DoDragDrop(wxDrag_CopyOnly);
}

void CLocalFileList::SaveState() {
    if (m_bStateSaved || !m_pBar)
        return;
    m_bStateSaved = true;
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return;
    // A folder name that is not UTF-8 cannot be kept in the settings file.
    wxString strFolder = wxString::FromUTF8(m_strFolder.data(), m_strFolder.size());
    if (!strFolder.empty())
        pConfig->Write(kLastVisitFolderKey, strFolder);
    for (int i = 0; i < 4 && i < GetColumnCount(); ++i)
        pConfig->Write(kColumns[i].pszWidthKey, GetColumnWidth(i));
    // The frame has saved its own state by now; this comes after it.
    pConfig->Flush();
}
