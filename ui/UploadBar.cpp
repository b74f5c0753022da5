#include "ui/UploadBar.h"
#include "ui/Translation.h"

#include "platform/TextCodec.h"
#include "platform/desktop/Browser.h"
#include "platform/PublicAddress.h"
#include "platform/ServiceAddresses.h"
#include "ui/NativeListSupport.h"
#include "ui/Resources.h"

#include <wx/config.h>
#include <wx/msgdlg.h>

#include <algorithm>

wxDEFINE_EVENT(EVT_APP_LISTFOLDER, wxCommandEvent);

const ListColumnInfo CUploadBar::kColumns[3] = {
    {TR_NOOP("网络文件名"), "UploadCol1", 120, MakeIconTextRenderer},
    {TR_NOOP("大小"), "UploadCol2", 60, MakeTextRenderer, "1023 bytes"},
    {TR_NOOP("操作"), "UploadCol3", 60, MakeTextRenderer},
};

namespace {

// The gap between the folder box and the list, below the box's own height.
constexpr int kListGap = 8;

} // namespace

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
    AppendListColumns(m_wndRemoteList, kColumns, 3);
    SetAccessibleName(*m_wndRemoteList, Tr(kListAccessibleName));

    m_wndFolderBox = new wxChoice(this, IDC_FOLDER_BOX);
    m_wndFolderBox->SetFont(m_fontBox);
    ShowListing();
    // Tab order: the box, then the list.
    m_wndFolderBox->MoveBeforeInTabOrder(m_wndRemoteList);

    Bind(wxEVT_SIZE, &CUploadBar::OnSize, this);
    m_wndFolderBox->Bind(wxEVT_CHOICE, &CUploadBar::OnFolderChange, this);
    m_wndRemoteList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CUploadBar::OnItemActivated, this);
    m_wndRemoteList->Bind(wxEVT_DATAVIEW_COLUMN_SORTED, &CUploadBar::OnColumnSorted, this);
    SortBy(ReadListSortOrder(kSortKey, 3));
    return true;
}

std::vector<int> CUploadBar::GetSelectedRows() const {
    std::vector<int> arrRows;
    wxDataViewItemArray arrItems;
    m_wndRemoteList->GetSelections(arrItems);
    for (const wxDataViewItem& item : arrItems)
        arrRows.push_back(m_pModel->ListingRowOfItem(item));
    std::sort(arrRows.begin(), arrRows.end());
    return arrRows;
}

void CUploadBar::SaveColumnWidths() {
    SaveListColumnWidths(m_wndRemoteList, kColumns, 3);
}

std::vector<std::string> CUploadBar::GetFolderEntries() const {
    std::vector<std::string> arrEntries;
    for (const CRemoteFolder& folder : m_arrBoxFolders)
        arrEntries.push_back(folder.Text());
    return arrEntries;
}

void CUploadBar::ShowListing() {
    const RemoteListing& listing = m_pSession->Listing();
    m_pModel->ListingChanged();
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
    m_wndFolderBox->Set(arrShown);
    m_wndFolderBox->SetSelection(nSelected);
}

CRemoteFolder CUploadBar::GetSelectedFolder() const {
    int nSelected = m_wndFolderBox->GetSelection();
    if (nSelected < 0 || nSelected >= static_cast<int>(m_arrBoxFolders.size()))
        return m_pSession->Listing().folder;
    return m_arrBoxFolders[static_cast<size_t>(nSelected)];
}

std::string CUploadBar::MakeAddressOfRow(int nRow) const {
    if (nRow < 0 || nRow >= static_cast<int>(m_pModel->Rows().size()))
        return std::string();
    wxConfigBase* pConfig = wxConfigBase::Get();
    wxString strUser, strBase = kDefaultPublicSiteAddress;
    if (pConfig) {
        pConfig->Read("/Setup/LogUser", &strUser);
        pConfig->Read("/Setup/PublicSiteAddress", &strBase, kDefaultPublicSiteAddress);
    }
    if (strBase.empty())
        strBase = kDefaultPublicSiteAddress;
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
    m_wndRemoteList->SetSize(0, nListTop, size.x, std::max(0, size.y - nListTop));
}

void CUploadBar::OnSize(wxSizeEvent& event) {
    event.Skip();
    LayoutControls();
}

void CUploadBar::OnFolderChange(wxCommandEvent&) {
    if (m_pMainFrame)
        wxQueueEvent(m_pMainFrame, new wxCommandEvent(EVT_APP_LISTFOLDER));
}

bool CUploadBar::EnterFolderOfRow(int nRow) {
    const RemoteListing& listing = m_pSession->Listing();
    if (nRow < 0 || nRow >= static_cast<int>(listing.rows.size()) ||
        !CRemoteListModel::IsFolderRow(listing, listing.rows[static_cast<size_t>(nRow)]))
        return false;
    const CRemoteFolder folder = CRemoteFolder::FromText(
        listing.folder.FolderPart() + listing.rows[static_cast<size_t>(nRow)].entry.strName + "/");
    auto it = std::find(m_arrBoxFolders.begin(), m_arrBoxFolders.end(), folder);
    if (it == m_arrBoxFolders.end())
        return false;
    // As if the user had picked it in the box.
    m_wndFolderBox->SetSelection(static_cast<int>(it - m_arrBoxFolders.begin()));
    if (m_pMainFrame)
        wxQueueEvent(m_pMainFrame, new wxCommandEvent(EVT_APP_LISTFOLDER));
    return true;
}

void CUploadBar::OnItemActivated(wxDataViewEvent& event) {
    if (!event.GetItem().IsOk())
        return;
    const int nRow = m_pModel->ListingRowOfItem(event.GetItem());
    if (EnterFolderOfRow(nRow))
        return;
    std::string url = MakeAddressOfRow(nRow);
    if (!url.empty() && m_fnOpenAddress)
        m_fnOpenAddress(url);
}

void CUploadBar::SortBy(const ListSortOrder& order, bool bShowOrder) {
    const std::vector<int> arrSelected = GetSelectedRows();
    m_pModel->SetSortOrder(order);
    if (bShowOrder)
        ShowSortIndicator(m_wndRemoteList, order, 3);
    wxDataViewItemArray arrItems;
    for (int nRow : arrSelected)
        arrItems.Add(m_pModel->GetItem(m_pModel->ShownRow(static_cast<size_t>(nRow))));
    m_wndRemoteList->SetSelections(arrItems);
}

void CUploadBar::OnColumnSorted(wxDataViewEvent&) {
    // The toolkit has turned the heading's arrow: the rows follow it.
    const ListSortOrder order = ShownHeadingOrder(m_wndRemoteList);
    SortBy(order, false);
    WriteListSortOrder(kSortKey, order);
}
