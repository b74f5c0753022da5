/*
 * Builds the dialog for account, proxy and time-out, with a block of site fields on request, and
 * checks what the user typed. Values take two steps each way: SetFrom copies the stored settings
 * into the members and TransferDataToWindow puts these into the controls; TransferDataFromWindow
 * checks the controls and fills the members, and PutInto copies them back. The site's name and
 * folders are not part of that exchange with StoredSettings, so the caller sets and reads those
 * members directly. The site controls stay null in the plain form, and the methods test these
 * pointers to tell the two forms apart.
 */
#include "ui/SettingsDlg.h"
#include "ui/Translation.h"

#include "ops/RemoteFolder.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"

#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cctype>
#include <cstdint>

// Trims blanks at both ends, then builds the number digit by digit. " 80 " gives 80, while "8 0"
// fails at the inner blank. `value` is written on success only, so a caller's old number survives
// a refusal.
bool ParseUnsignedText(const std::string& text, unsigned& value) {
    size_t i = 0, n = text.size();
    // The cast is needed because isspace is undefined for negative values, which bytes of UTF-8
    // text above 127 are where char is signed.
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    if (i == n)
        return false;
    uint64_t number = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + static_cast<unsigned>(text[i] - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing: it is at most 4294967295
        // before the next digit is added. "4294967296" is refused at its last digit.
        if (number > UINT32_MAX)
            return false;
    }
    value = static_cast<unsigned>(number);
    return true;
}

// Splits the text at either kind of slash and puts the names together again with one "/" after
// each. Empty names are dropped, so "/a//b" and "a\b\" both become "a/b/", and "/" becomes "". Two
// spellings of a folder can therefore be compared as plain strings.
std::string NormalRemoteFolderText(const std::string& text) {
    std::string folder;
    std::string name;
    auto endName = [&] {
        if (!name.empty())
            folder += name + "/";
        name.clear();
    };
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // For a blank text both positions are npos, and `i <= last` alone would let the loop run; the
    // test of `first` stops it.
    for (size_t i = first; first != std::string::npos && i <= last; ++i) {
        if (text[i] == '/' || text[i] == '\\')
            endName();
        else
            name += text[i];
    }
    // The last name may have no slash after it; without this call "a/b" would come out as "a/".
    endName();
    // Only the root's name by itself means the root. The slash is added for the comparison because
    // endName has put one after the name.
    return folder == std::string(CRemoteFolder::kRootText) + "/" ? std::string() : folder;
}

CSettingsDlg::CSettingsDlg(wxWindow* pParent, bool bSessionOnly, bool bSiteFields) {
    CreateDialog(pParent, wxID_ANY, bSiteFields ? TR_NOOP("站点") : TR_NOOP("参数设置"));
    SetEscapeId(wxID_CANCEL);
    // The default hooks are set here and can be replaced after construction. GetTitle() is read
    // when the message is shown, so it follows a later change of title.
    m_fnShowError = [this](const wxString& text) {
        wxMessageBox(text, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    };

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    const int nGap = ConvertDialogToPixels(wxSize(4, 4)).x;

    // Creation order is the tab order: site, account, proxy choice, proxy fields, buttons.
    if (bSiteFields) {
        auto* pSiteGrid = new wxFlexGridSizer(2, nGap, nGap);
        pSiteGrid->AddGrowableCol(1);
        auto field = [&](const char* pszLabel, int nId) {
            pSiteGrid->Add(new wxStaticText(this, wxID_ANY, Tr(pszLabel)), 0,
                           wxALIGN_CENTER_VERTICAL);
            auto* pText = new wxTextCtrl(this, nId);
            pSiteGrid->Add(pText, 1, wxEXPAND);
            return pText;
        };
        m_wndSiteName = field(TR_NOOP("站点名称:"), IDC_SITE_NAME);
        m_wndMemberHost = field(TR_NOOP("会员主机:"), IDC_MEMBER_HOST);
        // The button goes back through `pBrowse` because its handler is bound further down; the
        // remote one is kept as a member so that TransferDataToWindow can enable or disable it.
        m_wndPublicAddress = field(TR_NOOP("公开地址:"), IDC_PUBLIC_ADDRESS);
        // The folders to open with, each with its browse button.
        auto folderField = [&](const char* pszLabel, int nId, int nBrowseId, const char* pszTip,
                               wxButton*& pBrowse) {
            pSiteGrid->Add(new wxStaticText(this, wxID_ANY, Tr(pszLabel)), 0,
                           wxALIGN_CENTER_VERTICAL);
            auto* pRow = new wxBoxSizer(wxHORIZONTAL);
            auto* pText = new wxTextCtrl(this, nId);
            pText->SetToolTip(Tr(pszTip));
            pRow->Add(pText, 1, wxEXPAND | wxRIGHT, nGap);
            pBrowse = new wxButton(this, nBrowseId, Tr("浏览…"), wxDefaultPosition, wxDefaultSize,
                                   wxBU_EXACTFIT);
            pRow->Add(pBrowse, 0, wxALIGN_CENTER_VERTICAL);
            pSiteGrid->Add(pRow, 1, wxEXPAND);
            return pText;
        };
        wxButton* pLocalBrowse = nullptr;
        m_wndLocalFolder =
            folderField(TR_NOOP("本地文件夹:"), IDC_LOCAL_FOLDER, IDC_LOCAL_BROWSE,
                        TR_NOOP("切换到这个站点时本地列表打开的文件夹；可以不填"), pLocalBrowse);
        m_wndRemoteFolder = folderField(
            TR_NOOP("网站文件夹:"), IDC_REMOTE_FOLDER, IDC_REMOTE_BROWSE,
            TR_NOOP("登录后远程列表列出的文件夹，例如 /图片/；不填时为根目录"), m_wndRemoteBrowse);
        // The handler looks up the chooser at the time of the click, so it may be bound before the
        // chooser is assigned below, and a replacement takes effect too.
        pLocalBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            const std::string chosen =
                m_fnChooseLocalFolder(m_wndLocalFolder->GetValue().utf8_string());
            // An empty answer means the user gave up, and the typed text stays.
            if (!chosen.empty())
                m_wndLocalFolder->ChangeValue(wxString::FromUTF8(chosen));
        });
        m_wndRemoteBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            const std::string chosen =
                m_fnChooseRemoteFolder(m_wndRemoteFolder->GetValue().utf8_string());
            // Folders are kept as "a/b/" but shown with a leading slash, "/a/b/";
            // NormalRemoteFolderText takes it off again.
            if (!chosen.empty())
                m_wndRemoteFolder->ChangeValue(wxString::FromUTF8("/" + chosen));
        });
        m_fnChooseLocalFolder = [this](const std::string& start) {
            wxDirDialog dlg(this, Tr("选择站点的本地文件夹"), wxString::FromUTF8(start),
                            wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
            return dlg.ShowModal() == wxID_OK ? dlg.GetPath().utf8_string() : std::string();
        };
        // Offers the known folders in their own order, so the index of the selection is also the
        // index in m_arrKnownRemoteFolders. The folder is returned in its kept form, without the
        // leading slash.
        m_fnChooseRemoteFolder = [this](const std::string& start) {
            wxArrayString choices;
            int nStart = -1;
            for (const std::string& folder : m_arrKnownRemoteFolders) {
                // The typed text is normalised before comparing, so "/a/b" preselects "a/b/". The
                // size before Add is the index this folder is about to get.
                if (folder == NormalRemoteFolderText(start))
                    nStart = int(choices.size());
                choices.Add(wxString::FromUTF8("/" + folder));
            }
            wxSingleChoiceDialog dlg(this, Tr("网站上的文件夹:"), Tr("选择站点的网站文件夹"),
                                     choices);
            if (nStart >= 0)
                dlg.SetSelection(nStart);
            return dlg.ShowModal() == wxID_OK ? m_arrKnownRemoteFolders[size_t(dlg.GetSelection())]
                                              : std::string();
        };
        pTop->Add(pSiteGrid, 0, wxEXPAND | wxALL, nGap);
    }
    auto* pAccountBox = new wxStaticBoxSizer(wxVERTICAL, this, Tr("Freewebs登录帐号设置"));
    wxStaticBox* pAccount = pAccountBox->GetStaticBox();
    auto* pAccountGrid = new wxFlexGridSizer(2, nGap, nGap);
    pAccountGrid->AddGrowableCol(1);
    pAccountGrid->Add(new wxStaticText(pAccount, wxID_ANY, Tr("登录名:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_wndLoginName = new wxTextCtrl(pAccount, IDC_LOGIN_NAME);
    pAccountGrid->Add(m_wndLoginName, 1, wxEXPAND);
    pAccountGrid->Add(new wxStaticText(pAccount, wxID_ANY, Tr("登录密码:")), 0,
                      wxALIGN_CENTER_VERTICAL);
    m_wndLoginPassword = new wxTextCtrl(pAccount, IDC_LOGIN_PASSWORD, wxString(), wxDefaultPosition,
                                        wxDefaultSize, wxTE_PASSWORD);
    pAccountGrid->Add(m_wndLoginPassword, 1, wxEXPAND);
    pAccountBox->Add(pAccountGrid, 0, wxEXPAND | wxALL, nGap);
    pTop->Add(pAccountBox, 0, wxEXPAND | wxALL, nGap);

    auto* pProxyBox = new wxStaticBoxSizer(wxVERTICAL, this, Tr("代理服务器设置"));
    wxStaticBox* pProxy = pProxyBox->GetStaticBox();
    auto* pRadios = new wxGridSizer(2, nGap, nGap);
    const char* arrRadioTexts[4] = {TR_NOOP("不使用代理"), "http", "SOCKS4", "SOCKS5"};
    // The index is the proxy type itself: 0 none, 1 http, 2 SOCKS4, 3 SOCKS5. The ids from
    // IDC_PROXY_NONE on follow the same order, so neither may be rearranged alone. wxRB_GROUP on
    // the first button starts the group in which one choice excludes the others.
    for (int i = 0; i < 4; ++i) {
        m_arrProxyRadios[i] =
            new wxRadioButton(pProxy, IDC_PROXY_NONE + i, Tr(arrRadioTexts[i]), wxDefaultPosition,
                              wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        m_arrProxyRadios[i]->Bind(wxEVT_RADIOBUTTON, &CSettingsDlg::OnProxyRadio, this);
        pRadios->Add(m_arrProxyRadios[i]);
    }
    pProxyBox->Add(pRadios, 0, wxEXPAND | wxALL, nGap);

    auto* pProxyGrid = new wxFlexGridSizer(4, nGap, nGap);
    // Spare width is shared two to one between the address and user name column and the port and
    // password column.
    pProxyGrid->AddGrowableCol(1, 2);
    pProxyGrid->AddGrowableCol(3, 1);
    pProxyGrid->Add(new wxStaticText(pProxy, wxID_ANY, Tr("地址:")), 0, wxALIGN_CENTER_VERTICAL);
    m_wndProxyAddress = new wxTextCtrl(pProxy, IDC_PROXY_ADDRESS);
    pProxyGrid->Add(m_wndProxyAddress, 1, wxEXPAND);
    pProxyGrid->Add(new wxStaticText(pProxy, wxID_ANY, Tr("端口:")), 0, wxALIGN_CENTER_VERTICAL);
    m_wndProxyPort = new wxTextCtrl(pProxy, IDC_PROXY_PORT);
    pProxyGrid->Add(m_wndProxyPort, 1, wxEXPAND);
    pProxyGrid->Add(new wxStaticText(pProxy, wxID_ANY, Tr("用户名:")), 0, wxALIGN_CENTER_VERTICAL);
    m_wndProxyUser = new wxTextCtrl(pProxy, IDC_PROXY_USER);
    pProxyGrid->Add(m_wndProxyUser, 1, wxEXPAND);
    pProxyGrid->Add(new wxStaticText(pProxy, wxID_ANY, Tr("密码:")), 0, wxALIGN_CENTER_VERTICAL);
    m_wndProxyPassword = new wxTextCtrl(pProxy, IDC_PROXY_PASSWORD, wxString(), wxDefaultPosition,
                                        wxDefaultSize, wxTE_PASSWORD);
    pProxyGrid->Add(m_wndProxyPassword, 1, wxEXPAND);
    pProxyBox->Add(pProxyGrid, 0, wxEXPAND | wxALL, nGap);
    pTop->Add(pProxyBox, 0, wxEXPAND | wxLEFT | wxRIGHT, nGap);

    // The time-out the messages of a slow connection point to.
    auto* pTimeoutRow = new wxBoxSizer(wxHORIZONTAL);
    auto* pTimeoutLabel = new wxStaticText(this, wxID_ANY, Tr("超时（秒）:"));
    pTimeoutRow->Add(pTimeoutLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, nGap);
    m_wndTimeout = new wxTextCtrl(this, IDC_TIMEOUT);
    pTimeoutRow->Add(m_wndTimeout, 0, wxALIGN_CENTER_VERTICAL);
    pTop->Add(pTimeoutRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, nGap);

    if (bSessionOnly) {
        m_wndSessionNote = new wxStaticText(
            this, wxID_ANY,
            Tr("没有可用的密钥服务：密码只在本次运行中保留，不会写入磁盘，下次启动需重新输入。"));
        // Without a wrap width the note would be laid out as one long line and stretch the dialog.
        m_wndSessionNote->Wrap(ConvertDialogToPixels(wxSize(180, 0)).x);
        pTop->Add(m_wndSessionNote, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, nGap);
    }

    auto* pButtons = new wxStdDialogButtonSizer;
    auto* pOk = new wxButton(this, wxID_OK, Tr("确定"));
    pOk->SetDefault();
    pButtons->AddButton(pOk);
    pButtons->AddButton(new wxButton(this, wxID_CANCEL, Tr("取消")));
    // Realize puts the buttons in the platform's usual order, so it has to follow the last
    // AddButton.
    pButtons->Realize();
    pTop->Add(pButtons, 0, wxEXPAND | wxALL, nGap);

    FinishLayout(pTop, bSiteFields ? wxSize(191, 245) : wxSize(191, 167));
}

// Fills the members only; the controls show nothing of it until TransferDataToWindow runs, so call
// this first.
void CSettingsDlg::SetFrom(const StoredSettings& settings) {
    m_strLoginName = settings.strLoginName;
    m_strLoginPassword = settings.strLoginPassword;
    m_nProxyType = settings.nProxyType;
    m_strProxyAddress = settings.strProxyAddress;
    m_nProxyPort = settings.nProxyPort;
    m_strProxyUser = settings.strProxyUser;
    m_strProxyPassword = settings.strProxyPassword;
    m_nTimeoutSeconds = settings.nTimeoutSeconds;
    m_strMemberHost = settings.strMemberHost;
    m_strPublicAddress = settings.strPublicSiteAddress;
}

// Fields of `settings` that the dialog does not edit are left as they are, so pass the settings
// that are to be updated rather than a blank set.
void CSettingsDlg::PutInto(StoredSettings& settings) const {
    settings.strLoginName = m_strLoginName;
    settings.strLoginPassword = m_strLoginPassword;
    settings.nProxyType = m_nProxyType;
    settings.strProxyAddress = m_strProxyAddress;
    settings.nProxyPort = m_nProxyPort;
    settings.strProxyUser = m_strProxyUser;
    settings.strProxyPassword = m_strProxyPassword;
    settings.nTimeoutSeconds = m_nTimeoutSeconds;
    // The plain form has no controls for these two, so it leaves the values in `settings` alone,
    // even though SetFrom has read them.
    if (m_wndMemberHost) {
        settings.strMemberHost = m_strMemberHost;
        settings.strPublicSiteAddress = m_strPublicAddress;
    }
}

// Uses ChangeValue throughout because, unlike SetValue, it sends no text-changed event for values
// the user did not type.
bool CSettingsDlg::TransferDataToWindow() {
    m_wndProxyAddress->ChangeValue(wxString::FromUTF8(m_strProxyAddress));
    m_wndProxyPort->ChangeValue(wxString::Format("%u", m_nProxyPort));
    m_wndProxyUser->ChangeValue(wxString::FromUTF8(m_strProxyUser));
    m_wndProxyPassword->ChangeValue(wxString::FromUTF8(m_strProxyPassword));
    // A stored type outside the four buttons, such as 7, would index past the array; it is shown
    // as "no proxy", and OK then keeps 0.
    int nType = m_nProxyType >= 0 && m_nProxyType <= 3 ? m_nProxyType : 0;
    m_arrProxyRadios[nType]->SetValue(true);
    m_wndLoginPassword->ChangeValue(wxString::FromUTF8(m_strLoginPassword));
    m_wndLoginName->ChangeValue(wxString::FromUTF8(m_strLoginName));
    m_wndTimeout->ChangeValue(wxString::Format("%u", m_nTimeoutSeconds));
    if (m_wndSiteName) {
        m_wndSiteName->ChangeValue(wxString::FromUTF8(m_strSiteName));
        m_wndMemberHost->ChangeValue(wxString::FromUTF8(m_strMemberHost));
        m_wndPublicAddress->ChangeValue(wxString::FromUTF8(m_strPublicAddress));
        m_wndLocalFolder->ChangeValue(wxString::FromUTF8(m_strLocalFolder));
        m_wndRemoteFolder->ChangeValue(
            m_strRemoteFolder.empty() ? wxString() : wxString::FromUTF8("/" + m_strRemoteFolder));
        // Only the site the window has listed has folders to choose from.
        m_wndRemoteBrowse->Enable(!m_arrKnownRemoteFolders.empty());
    }
    // Must come after the radio button is set, since the enabling rule reads the buttons and not
    // m_nProxyType.
    UpdateProxyFields();
    return true;
}

// Returning false tells wxWidgets that the entries were refused; each refusal first shows its
// message and moves the focus to the field at fault. The site members are taken before the port
// and time-out are checked, so the members form a consistent set only after a true return.
bool CSettingsDlg::TransferDataFromWindow() {
    if (m_wndSiteName) {
        const std::string name = m_wndSiteName->GetValue().utf8_string();
        // With no checker installed every name is accepted.
        const std::string why = m_fnCheckSiteName ? m_fnCheckSiteName(name) : std::string();
        if (!why.empty()) {
            m_fnShowError(wxString::FromUTF8(why));
            m_wndSiteName->SetFocus();
            m_wndSiteName->SelectAll();
            return false;
        }
        const std::string remote =
            NormalRemoteFolderText(m_wndRemoteFolder->GetValue().utf8_string());
        // Only whether the conversion works matters here: `bytes` is dropped, and the member keeps
        // the UTF-8 text. Checking now reports a name the service's encoding cannot hold while the
        // user can still correct it.
        std::string bytes;
        if (!Utf8ToService(remote, bytes)) {
            m_fnShowError(
                Tr("网站文件夹的名称无法转换成服务使用的编码（GB18030）。请改正后再按“确定”。"));
            m_wndRemoteFolder->SetFocus();
            return false;
        }
        m_strSiteName = name;
        const wxString local = m_wndLocalFolder->GetValue().Strip(wxString::both);
        // A blank text stays "", which means no folder, and is not turned into a path.
        m_strLocalFolder = local.empty() ? std::string() : NativeLocalPath(local.utf8_string());
        m_strRemoteFolder = remote;
        m_strMemberHost = m_wndMemberHost->GetValue().utf8_string();
        m_strPublicAddress = m_wndPublicAddress->GetValue().utf8_string();
    }
    unsigned nPort = 0;
    // The port is checked even while "no proxy" has the field disabled; the default 0 passes.
    if (!ParseUnsignedText(m_wndProxyPort->GetValue().utf8_string(), nPort)) {
        m_fnShowError(Tr("端口必须是一个无符号整数（0 到 4294967295）。请改正后再按“确定”。"));
        m_wndProxyPort->SetFocus();
        m_wndProxyPort->SelectAll();
        return false;
    }
    unsigned nTimeout = 0;
    // The range is looked at only once the text has parsed. 1 and 86400 (a whole day) are
    // accepted, 0 and 86401 are not.
    if (!ParseUnsignedText(m_wndTimeout->GetValue().utf8_string(), nTimeout) || nTimeout == 0 ||
        nTimeout > 86400) {
        m_fnShowError(Tr("超时必须是 1 到 86400 之间的秒数。请改正后再按“确定”。"));
        m_wndTimeout->SetFocus();
        m_wndTimeout->SelectAll();
        return false;
    }
    // Nothing below can refuse an entry, so the time-out, proxy and account members change
    // together or not at all.
    m_nTimeoutSeconds = nTimeout;
    m_strProxyAddress = m_wndProxyAddress->GetValue().utf8_string();
    m_nProxyPort = nPort;
    m_strProxyUser = m_wndProxyUser->GetValue().utf8_string();
    m_strProxyPassword = m_wndProxyPassword->GetValue().utf8_string();
    m_nProxyType = CheckedProxyType();
    m_strLoginPassword = m_wndLoginPassword->GetValue().utf8_string();
    m_strLoginName = m_wndLoginName->GetValue().utf8_string();
    return true;
}

// Asks the buttons themselves, so the answer also holds before OK has updated m_nProxyType. With
// no button checked it falls back to 0, no proxy.
int CSettingsDlg::CheckedProxyType() const {
    for (int i = 0; i < 4; ++i) {
        if (m_arrProxyRadios[i]->GetValue())
            return i;
    }
    return 0;
}

void CSettingsDlg::UpdateProxyFields() {
    int nType = CheckedProxyType();
    bool bAddress = nType != 0;
    // Types 1 (http) and 3 (SOCKS5) can log in with a name and password; SOCKS4 has no password,
    // so both fields are off. Disabling keeps their text, and TransferDataFromWindow still stores
    // it, so switching the type back and forth loses nothing.
    bool bCredentials = nType == 1 || nType == 3;
    m_wndProxyAddress->Enable(bAddress);
    m_wndProxyPort->Enable(bAddress);
    m_wndProxyUser->Enable(bCredentials);
    m_wndProxyPassword->Enable(bCredentials);
}

void CSettingsDlg::OnProxyRadio(wxCommandEvent& event) {
    UpdateProxyFields();
    // Skip lets the event go on to other handlers after this one.
    event.Skip();
}
