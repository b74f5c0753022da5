/*
 * Shows the session's current remote listing as a folder box above a list, and turns clicks and
 * keys into requests. The panel does not fetch folders itself: picking, entering or going up
 * selects a folder in the box and queues EVT_APP_LISTFOLDER to the main frame, while
 * GetSelectedFolder tells which one was chosen. ShowListing then refills the box and the list from
 * the session's listing. m_arrBoxFolders holds the folder behind each box entry at the same index,
 * so the two must change together. Web addresses are built from a row, the listing's folder and
 * the settings, for the browser or the clipboard.
 */
#include "ui/UploadBar.h"
#include "ui/Translation.h"

#include "platform/PublicAddress.h"
#include "platform/ServiceAddresses.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Browser.h"
#include "ui/NativeListSupport.h"
#include "ui/Resources.h"

#include <wx/clipbrd.h>
#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

wxDEFINE_EVENT(EVT_APP_LISTFOLDER, wxCommandEvent);

// The column count 3 is repeated where columns are appended, saved and sorted; change those calls
// together with this table.
const ListColumnInfo CUploadBar::kColumns[3] = {
    {TR_NOOP("网络文件名"), "UploadCol1", 120, MakeIconTextRenderer},
    {TR_NOOP("大小"), "UploadCol2", 60, MakeTextRenderer, "1023 bytes"},
    {TR_NOOP("操作"), "UploadCol3", 60, MakeTextRenderer},
};

namespace {

// The gap between the folder box and the list, below the box's own height.
constexpr int kListGap = 8;

// "a/b/" loses its closing slash, is cut after the last one left and gives "a/". "a/" has none
// left and gives the root, as does the root itself.
CRemoteFolder ParentFolder(const CRemoteFolder& folder) {
    std::string path = folder.FolderPart();
    if (!path.empty())
        path.pop_back(); // its closing "/"
    const size_t nSlash = path.rfind('/');
    return nSlash == std::string::npos ? CRemoteFolder()
                                       : CRemoteFolder::FromText(path.substr(0, nSlash + 1));
}

} // namespace

// The default behind m_fnOpenAddress. Either failure ends in a message that shows the address, so
// the user can still read it.
void CUploadBar::OpenAddressInBrowser(const std::string& url) {
    // An address that is not a web address can only come from a hand-edited
    // setting, and that is worth saying.
    if (!IsWebAddress(url)) {
        m_fnShowMessage(Tr("公共网站地址设置 (PublicSiteAddress) 不是有效的网址，"
                           "无法打开：\n") +
                        wxString::FromUTF8(url));
        return;
    }
    if (!m_fnLaunchBrowser(url))
        m_fnShowMessage(Tr("无法打开这个文件的网址：没有找到可以启动的网页浏览器。\n"
                           "请安装一个浏览器，或在桌面设置中选择默认浏览器。\n\n") +
                        wxString::FromUTF8(url));
}

// Only pointers to the session and the main frame are kept, so the session must outlive the
// panel's use of it.
bool CUploadBar::Create(wxWindow* pParent, wxWindowID id, wxWindow* pMainFrame,
                        const CSiteSession& session) {
    if (!wxPanel::Create(pParent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL))
        return false;
    m_pMainFrame = pMainFrame;
    m_pSession = &session;
    m_fnOpenAddress = [this](const std::string& url) { OpenAddressInBrowser(url); };
    m_fnLaunchBrowser = OpenInBrowser;
    m_fnShowMessage = [this](const wxString& text) {
        wxMessageBox(text, kAppTitle, wxOK | wxICON_WARNING, this);
    };
    m_fontBox = wxFont(wxFontInfo(kDialogFontPoints).FaceName(wxString::FromUTF8(kDialogFontFace)));

    m_wndRemoteList = new wxDataViewCtrl(this, IDC_REMOTE_LIST, wxDefaultPosition, wxDefaultSize,
                                         wxDV_MULTIPLE | wxDV_HORIZ_RULES | wxBORDER_SUNKEN);
    m_pModel = new CRemoteListModel(session);
    m_wndRemoteList->AssociateModel(m_pModel.get());
    m_nColumnsWidth = AppendListColumns(m_wndRemoteList, kColumns, 3);
    SetAccessibleName(*m_wndRemoteList, Tr(kListAccessibleName));

    m_wndFolderBox = new wxChoice(this, IDC_FOLDER_BOX);
    m_wndFolderBox->SetFont(m_fontBox);
    // Needs the model and the box, so it comes after both are made.
    ShowListing();
    // Tab order: the box, then the list.
    m_wndFolderBox->MoveBeforeInTabOrder(m_wndRemoteList);

    Bind(wxEVT_SIZE, &CUploadBar::OnSize, this);
    m_wndFolderBox->Bind(wxEVT_CHOICE, &CUploadBar::OnFolderChange, this);
    m_wndRemoteList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CUploadBar::OnItemActivated, this);
    BindHeadingSort(m_wndRemoteList, kSortKey,
                    [this](const ListSortOrder& order) { SortBy(order, false); });
    m_wndRemoteList->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CUploadBar::OnContextMenu, this);
    // A char hook on the panel sees keys meant for any of its children, which is why OnListKey
    // checks the focus first.
    Bind(wxEVT_CHAR_HOOK, &CUploadBar::OnListKey, this);
    // Only the two address commands are handled here; the context menu's other commands travel on
    // to the parent windows.
    Bind(wxEVT_MENU, &CUploadBar::OnOpenAddress, this, ID_OPEN_ADDRESS);
    Bind(wxEVT_MENU, &CUploadBar::OnCopyAddress, this, ID_COPY_ADDRESS);
    Bind(wxEVT_UPDATE_UI, &CUploadBar::OnUpdateOpenAddress, this, ID_OPEN_ADDRESS);
    Bind(wxEVT_UPDATE_UI, &CUploadBar::OnUpdateCopyAddress, this, ID_COPY_ADDRESS);
    SortBy(ReadListSortOrder(kSortKey, 3));
    return true;
}

// Gives indexes into the listing, in ascending order whatever order the list is sorted in. Items
// without a listing row, such as the parent entry, are left out.
std::vector<int> CUploadBar::GetSelectedRows() const {
    std::vector<int> arrRows;
    wxDataViewItemArray arrItems;
    m_wndRemoteList->GetSelections(arrItems);
    for (const wxDataViewItem& item : arrItems)
        if (const int nRow = m_pModel->ListingRowOfItem(item); nRow >= 0)
            arrRows.push_back(nRow);
    std::sort(arrRows.begin(), arrRows.end());
    return arrRows;
}

void CUploadBar::SaveColumnWidths() {
    SaveListColumnWidths(m_wndRemoteList, kColumns, 3);
}

int CUploadBar::ColumnsWidth() const {
    // The widths given: the toolkit tells a column's own only once it is shown.
    const int nWidth = m_nColumnsWidth;
    // The list's borders and a vertical scroll bar beside the columns.
    return nWidth + m_wndRemoteList->GetWindowBorderSize().x +
           wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_wndRemoteList) + FromDIP(4);
}

std::vector<std::string> CUploadBar::GetFolderEntries() const {
    std::vector<std::string> arrEntries;
    for (const CRemoteFolder& folder : m_arrBoxFolders)
        arrEntries.push_back(folder.Text());
    return arrEntries;
}

// Call after the session's listing has changed. The model is told first, then the box is rebuilt.
void CUploadBar::ShowListing() {
    const RemoteListing& listing = m_pSession->Listing();
    m_pModel->ListingChanged();
    // The root is entry 0. With linked folders "a/" and "b/" the box holds the root, "a/" and
    // "b/"; a listing of an unlinked "c/" adds it as entry 3.
    m_arrBoxFolders.assign(1, CRemoteFolder());
    for (const std::string& path : listing.arrFolders)
        m_arrBoxFolders.push_back(CRemoteFolder::FromText(path));
    // A listing of a folder the page did not link to still names its folder.
    if (std::find(m_arrBoxFolders.begin(), m_arrBoxFolders.end(), listing.folder) ==
        m_arrBoxFolders.end())
        m_arrBoxFolders.push_back(listing.folder);
    wxArrayString arrShown;
    int nSelected = 0;
    for (size_t i = 0; i < m_arrBoxFolders.size(); ++i) {
        arrShown.Add(wxString::FromUTF8(ServiceToUtf8(m_arrBoxFolders[i].Text())));
        if (m_arrBoxFolders[i] == listing.folder)
            nSelected = static_cast<int>(i);
    }
    // Neither Set nor SetSelection raises wxEVT_CHOICE, so refilling the box does not request
    // another listing.
    m_wndFolderBox->Set(arrShown);
    m_wndFolderBox->SetSelection(nSelected);
}

// Falls back to the listed folder when the box has no selection. Until a requested listing
// arrives, the result can differ from the folder on show.
CRemoteFolder CUploadBar::GetSelectedFolder() const {
    int nSelected = m_wndFolderBox->GetSelection();
    if (nSelected < 0 || nSelected >= static_cast<int>(m_arrBoxFolders.size()))
        return m_pSession->Listing().folder;
    return m_arrBoxFolders[static_cast<size_t>(nSelected)];
}

// An empty result means there is no such row; OnOpenAddress and OnItemActivated then open nothing.
std::string CUploadBar::MakeAddressOfRow(int nRow) const {
    if (nRow < 0 || nRow >= static_cast<int>(m_pModel->Rows().size()))
        return std::string();
    wxConfigBase* pConfig = wxConfigBase::Get();
    wxString strUser, strBase = kDefaultPublicSiteAddress;
    if (pConfig) {
        pConfig->Read("/Setup/LogUser", &strUser);
        pConfig->Read("/Setup/PublicSiteAddress", &strBase, kDefaultPublicSiteAddress);
    }
    // Read uses its default only for a missing key; one stored with an empty value needs this
    // second test.
    if (strBase.empty())
        strBase = kDefaultPublicSiteAddress;
    // Uses the listed folder, not the box's choice, which may already name a folder still to be
    // fetched.
    return MakePublicAddress(strBase.utf8_string(), strUser.utf8_string(),
                             m_pSession->Listing().folder.FolderPart(),
                             m_pModel->Rows()[nRow].entry.strName);
}

void CUploadBar::LayoutControls() {
    if (!m_wndFolderBox || !m_wndRemoteList)
        return;
    wxSize size = GetClientSize();
    int nBoxHeight = m_wndFolderBox->GetBestSize().y;
    m_wndFolderBox->SetSize(0, 0, size.x, nBoxHeight);
    int nListTop = nBoxHeight + kListGap;
    // In a panel 30 high with a box of 28, the list would start at 36 and be 6 too short. The
    // height stops at 0 because wx reads -1 as "default size".
    m_wndRemoteList->SetSize(0, nListTop, size.x, std::max(0, size.y - nListTop));
}

void CUploadBar::OnSize(wxSizeEvent& event) {
    // Lets the panel's own size handling run too.
    event.Skip();
    LayoutControls();
}

// The event carries no folder, as the choice stays in the box. It is queued, so the frame handles
// it after this handler has returned.
void CUploadBar::OnFolderChange(wxCommandEvent&) {
    if (m_pMainFrame)
        wxQueueEvent(m_pMainFrame, new wxCommandEvent(EVT_APP_LISTFOLDER));
}

// Returns false for a row out of range or not a folder, which lets OnItemActivated go on to the
// row's address. In "a/", a folder row "b" requests "a/b/".
bool CUploadBar::EnterFolderOfRow(int nRow) {
    const RemoteListing& listing = m_pSession->Listing();
    if (nRow < 0 || nRow >= static_cast<int>(listing.rows.size()) ||
        !CRemoteListModel::IsFolderRow(listing, listing.rows[static_cast<size_t>(nRow)]))
        return false;
    ListFolder(CRemoteFolder::FromText(
        listing.folder.FolderPart() + listing.rows[static_cast<size_t>(nRow)].entry.strName + "/"));
    return true;
}

// Returns false at the root, where nothing is requested.
bool CUploadBar::GoUp() {
    const CRemoteFolder& folder = m_pSession->Listing().folder;
    if (folder.IsRoot())
        return false;
    ListFolder(ParentFolder(folder));
    return true;
}

// The common way for EnterFolderOfRow and GoUp to ask for a folder.
void CUploadBar::ListFolder(const CRemoteFolder& folder) {
    auto it = std::find(m_arrBoxFolders.begin(), m_arrBoxFolders.end(), folder);
    if (it == m_arrBoxFolders.end()) {
        // The box names every folder it lists, also one the page did not link to.
        m_arrBoxFolders.push_back(folder);
        m_wndFolderBox->Append(wxString::FromUTF8(ServiceToUtf8(folder.Text())));
        // push_back may have moved the array, so the old iterator is no longer valid.
        it = m_arrBoxFolders.end() - 1;
    }
    // As if the user had picked it in the box.
    m_wndFolderBox->SetSelection(static_cast<int>(it - m_arrBoxFolders.begin()));
    // SetSelection raises no event, so the request that OnFolderChange would send is queued here.
    if (m_pMainFrame)
        wxQueueEvent(m_pMainFrame, new wxCommandEvent(EVT_APP_LISTFOLDER));
}

// The point is in the list's own coordinates. The parent entry gives the folder above, a folder
// row that folder, and a file row the listed folder itself.
CRemoteFolder CUploadBar::DropFolderAt(const wxPoint& point) const {
    const RemoteListing& listing = m_pSession->Listing();
    wxDataViewItem item;
    wxDataViewColumn* pColumn = nullptr;
    m_wndRemoteList->HitTest(point, item, pColumn);
    if (m_pModel->IsParentItem(item))
        return ParentFolder(listing.folder);
    const int nRow = m_pModel->ListingRowOfItem(item);
    if (nRow >= 0 &&
        CRemoteListModel::IsFolderRow(listing, listing.rows[static_cast<size_t>(nRow)]))
        return CRemoteFolder::FromText(listing.folder.FolderPart() +
                                       listing.rows[static_cast<size_t>(nRow)].entry.strName + "/");
    return listing.folder;
}

// The caller owns the menu; both callers hold it in a unique_ptr while it is open.
wxMenu* CUploadBar::CreateContextMenu() const {
    auto* pMenu = new wxMenu;
    pMenu->Append(ID_EDIT_REMOTE, Tr("编辑"));
    pMenu->Append(ID_DOWNLOAD, Tr("下载到本地文件夹"));
    pMenu->AppendSeparator();
    pMenu->Append(ID_OPEN_ADDRESS, Tr("在浏览器中打开网址"));
    pMenu->Append(ID_COPY_ADDRESS, Tr("复制网址"));
    pMenu->AppendSeparator();
    // Both are the one dialog that renames and moves: two ways users look for it.
    pMenu->Append(ID_MOVE_RENAME, Tr("重命名") + "\tF2");
    pMenu->Append(ID_MOVE_RENAME, Tr("移动到其他文件夹..."));
    pMenu->Append(ID_MARK_DELETE, Tr("标记为删除") + "\tDel");
    pMenu->Append(ID_UNMARK, Tr("取消标记"));
    pMenu->AppendSeparator();
    pMenu->Append(ID_REFRESH_DIR, Tr("刷新目录") + "\tF5");
    return pMenu;
}

// One address per line in listing order, without a line break at the end.
wxString CUploadBar::SelectedAddresses() const {
    wxString text;
    for (int nRow : GetSelectedRows()) {
        if (!text.empty())
            text += "\n";
        text += wxString::FromUTF8(MakeAddressOfRow(nRow));
    }
    return text;
}

void CUploadBar::OnContextMenu(wxDataViewEvent& event) {
    // A right-click on a row outside the selection acts on that row alone.
    const wxDataViewItem item = event.GetItem();
    if (item.IsOk() && !m_wndRemoteList->IsSelected(item)) {
        m_wndRemoteList->UnselectAll();
        m_wndRemoteList->Select(item);
    }
    std::unique_ptr<wxMenu> pMenu(CreateContextMenu());
    // PopupMenu returns only once the menu has closed, so the menu can be deleted right after.
    PopupMenu(pMenu.get());
}

// Runs the frame's handler at once, before returning, unlike the queued folder requests.
void CUploadBar::SendFrameCommand(int nId) {
    if (!m_pMainFrame)
        return;
    wxCommandEvent command(wxEVT_MENU, nId);
    command.SetEventObject(this);
    m_pMainFrame->GetEventHandler()->ProcessEvent(command);
}

void CUploadBar::OnListKey(wxKeyEvent& event) {
    wxWindow* pFocus = FindFocus();
    // Keys typed in the folder box must keep their usual meaning, so they are passed on.
    if (!pFocus || (pFocus != m_wndRemoteList && !m_wndRemoteList->IsDescendant(pFocus))) {
        event.Skip();
        return;
    }
    const int nKey = event.GetKeyCode();
    const int nModifiers = event.GetModifiers();
    if ((nKey == WXK_BACK && nModifiers == wxMOD_NONE) ||
        (nKey == WXK_UP && nModifiers == wxMOD_ALT)) {
        // A disabled list does not go up, but the key still counts as handled, as it does at the
        // root.
        if (m_wndRemoteList->IsEnabled())
            GoUp();
    } else if (nKey == WXK_F2 && nModifiers == wxMOD_NONE) {
        SendFrameCommand(ID_MOVE_RENAME);
    } else if (nKey == WXK_WINDOWS_MENU || (nKey == WXK_F10 && nModifiers == wxMOD_SHIFT)) {
        std::unique_ptr<wxMenu> pMenu(CreateContextMenu());
        // A key press has no mouse position to go by, so the menu opens at the list's top left
        // corner, in the panel's coordinates.
        PopupMenu(pMenu.get(), m_wndRemoteList->GetPosition());
    } else {
        event.Skip();
    }
}

void CUploadBar::OnOpenAddress(wxCommandEvent&) {
    const std::vector<int> arrRows = GetSelectedRows();
    // Tested again here, so the command does nothing for several rows even if it arrives while its
    // menu item is not greyed.
    if (arrRows.size() != 1 || !m_fnOpenAddress)
        return;
    const std::string url = MakeAddressOfRow(arrRows[0]);
    if (!url.empty())
        m_fnOpenAddress(url);
}

void CUploadBar::OnCopyAddress(wxCommandEvent&) {
    const wxString text = SelectedAddresses();
    if (text.empty())
        return;
    // Holds the clipboard open until the function returns; false when it could not be opened.
    wxClipboardLocker lock;
    if (!lock) {
        m_fnShowMessage(Tr("无法打开剪贴板，网址没有复制。请稍后再试。"));
        return;
    }
    // The clipboard takes ownership of the data object.
    wxTheClipboard->SetData(new wxTextDataObject(text));
    // It stays for other programs after this one ends.
    wxTheClipboard->Flush();
}

void CUploadBar::OnUpdateOpenAddress(wxUpdateUIEvent& event) {
    event.Enable(GetSelectedRows().size() == 1);
}

void CUploadBar::OnUpdateCopyAddress(wxUpdateUIEvent& event) {
    event.Enable(!GetSelectedRows().empty());
}

// Tries the parent entry, then a folder row, and last the web address of a file. The parent entry
// comes first because it has no listing row.
void CUploadBar::OnItemActivated(wxDataViewEvent& event) {
    if (!event.GetItem().IsOk())
        return;
    if (m_pModel->IsParentItem(event.GetItem())) {
        GoUp();
        return;
    }
    const int nRow = m_pModel->ListingRowOfItem(event.GetItem());
    if (EnterFolderOfRow(nRow))
        return;
    std::string url = MakeAddressOfRow(nRow);
    if (!url.empty() && m_fnOpenAddress)
        m_fnOpenAddress(url);
}

// The selection is read as listing rows before the sort moves anything, so the same entries can be
// selected again afterwards.
void CUploadBar::SortBy(const ListSortOrder& order, bool bShowOrder) {
    SortListKeepingSelection(m_wndRemoteList, *m_pModel, GetSelectedRows(), order, bShowOrder, 3);
}
