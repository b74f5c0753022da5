/*
 * Lets the user add, edit, copy and remove stored sites, writing each change to the settings at
 * once. The list box mirrors m_arrSites row by row, and Reload rebuilds both after a change. Add,
 * Edit and Duplicate prepare a StoredSite and meet in EditInForm, which shows the form, stores the
 * result and notes the id in m_arrChangedIds. The form, the question and the error box are
 * replaceable functions set in the constructor.
 */
#include "ui/SitesDlg.h"
#include "ui/Translation.h"

#include "platform/ServiceAddresses.h"
#include "ui/SettingsDlg.h"

#include <wx/button.h>
#include <wx/confbase.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <algorithm>

wxString SiteDisplayName(const std::string& name) {
    // The layer below names it in the process's language, which a test may not share.
    if (name == Translate("默认站点"))
        return Tr("默认站点");
    return wxString::FromUTF8(name);
}

CSitesDlg::CSitesDlg(wxWindow* pParent, wxConfigBase& config, std::string shownId,
                     bool bSessionOnly)
    : m_bSessionOnly(bSessionOnly), m_config(config), m_strShownId(std::move(shownId)) {
    CreateDialog(pParent, wxID_ANY, TR_NOOP("站点管理"));
    // Must follow CreateDialog, which sets the escape id to wxID_NONE. While the dialog is modal,
    // the base class's OnCharHook still takes Esc first and ends it with wxID_CANCEL, so a caller
    // can see that result as well as wxID_CLOSE.
    SetEscapeId(wxID_CLOSE);
    m_fnShowForm = [](CSettingsDlg& form) { return form.ShowModal() == wxID_OK; };
    m_fnConfirm = [this](const wxString& text) {
        return wxMessageBox(text, GetTitle(), wxYES_NO | wxICON_QUESTION, this) == wxYES;
    };
    m_fnShowError = [this](const wxString& text) {
        wxMessageBox(text, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    };

    const int nGap = ConvertDialogToPixels(wxSize(4, 4)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    m_wndList = new wxListBox(this, IDC_SITE_LIST, wxDefaultPosition,
                              ConvertDialogToPixels(wxSize(140, 90)), 0, nullptr, wxLB_SINGLE);
    pRow->Add(m_wndList, 1, wxEXPAND | wxRIGHT, nGap);
    auto* pButtons = new wxBoxSizer(wxVERTICAL);
    auto button = [&](int nId, const char* pszText) {
        auto* pButton = new wxButton(this, nId, Tr(pszText));
        pButtons->Add(pButton, 0, wxEXPAND | wxBOTTOM, nGap);
        return pButton;
    };
    button(IDC_SITE_ADD, TR_NOOP("添加…"))->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); });
    m_wndEdit = button(IDC_SITE_EDIT, TR_NOOP("编辑…"));
    m_wndEdit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Edit(); });
    m_wndDuplicate = button(IDC_SITE_DUPLICATE, TR_NOOP("复制…"));
    m_wndDuplicate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Duplicate(); });
    m_wndRemove = button(IDC_SITE_REMOVE, TR_NOOP("删除"));
    m_wndRemove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Remove(); });
    pRow->Add(pButtons, 0, wxEXPAND);
    pTop->Add(pRow, 1, wxEXPAND | wxALL, nGap);
    m_wndList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    m_wndList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Edit(); });

    auto* pClose = new wxStdDialogButtonSizer;
    auto* pCloseButton = new wxButton(this, wxID_CLOSE, Tr("关闭"));
    pCloseButton->SetDefault();
    pCloseButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); });
    pClose->AddButton(pCloseButton);
    pClose->Realize();
    pTop->Add(pClose, 0, wxEXPAND | wxALL, nGap);

    // Reload ends in UpdateButtons, which uses the three button pointers, so they must exist by
    // now.
    Reload(m_strShownId);
    FinishLayout(pTop, wxSize(220, 130));
}

// Row n of the list box must stay element n of m_arrSites, as Selected() turns one into the other.
// Pointers from Selected() dangle after this call.
void CSitesDlg::Reload(const std::string& selectId) {
    m_arrSites = ListSites(m_config);
    m_wndList->Clear();
    for (const SiteSummary& site : m_arrSites) {
        wxString text = SiteDisplayName(site.strName);
        if (site.strId == m_strShownId)
            text += Tr("（当前显示）");
        m_wndList->Append(text);
    }
    for (size_t i = 0; i < m_arrSites.size(); ++i)
        if (m_arrSites[i].strId == selectId)
            m_wndList->SetSelection(int(i));
    // SetSelection sends no wxEVT_LISTBOX, so the buttons have to be updated by hand.
    UpdateButtons();
}

const SiteSummary* CSitesDlg::Selected() const {
    const int n = m_wndList->GetSelection();
    return n >= 0 && size_t(n) < m_arrSites.size() ? &m_arrSites[size_t(n)] : nullptr;
}

void CSitesDlg::UpdateButtons() {
    const SiteSummary* pSite = Selected();
    m_wndEdit->Enable(pSite != nullptr);
    m_wndDuplicate->Enable(pSite != nullptr);
    // The first site is the account older versions and scripts use.
    m_wndRemove->Enable(pSite && !pSite->strId.empty() && pSite->strId != m_strShownId);
}

bool CSitesDlg::EditInForm(StoredSite site, bool bNew) {
    CSettingsDlg form(this, m_bSessionOnly, true);
    form.SetFrom(site.account);
    form.m_strSiteName = site.strName;
    form.m_strLocalFolder = site.strLocalFolder;
    form.m_strRemoteFolder = site.strRemoteFolder;
    // A duplicate arrives with an empty id, which is the first site's id too. Without the bNew
    // test its form would be offered the shown site's folders whenever the first site is the one
    // shown.
    if (site.strId == m_strShownId && !bNew)
        form.m_arrKnownRemoteFolders = m_arrShownSiteFolders;
    const std::string exceptId = site.strId;
    // An edited site's own id is excepted, so that it can keep its name without clashing with
    // itself.
    form.m_fnCheckSiteName = [this, bNew, exceptId](const std::string& name) {
        return bNew ? CheckSiteName(m_config, name) : CheckSiteName(m_config, name, exceptId);
    };
    if (!m_fnShowForm(form))
        return false;
    form.PutInto(site.account);
    site.strName = form.m_strSiteName;
    site.strLocalFolder = form.m_strLocalFolder;
    site.strRemoteFolder = form.m_strRemoteFolder;
    const SiteSaving saving = bNew ? AddSite(m_config, site) : SaveSite(m_config, site);
    // On a failed save the form's input is dropped, and neither the list nor m_arrChangedIds is
    // touched.
    if (!saving.strError.empty()) {
        m_fnShowError(wxString::FromUTF8(saving.strError));
        return false;
    }
    m_bSessionOnly = m_bSessionOnly || saving.bSessionOnly;
    m_arrChangedIds.push_back(site.strId);
    Reload(site.strId);
    return true;
}

void CSitesDlg::Add() {
    StoredSite site;
    site.account.strMemberHost = kDefaultMemberHost;
    site.account.strPublicSiteAddress = kDefaultPublicSiteAddress;
    EditInForm(std::move(site), true);
}

void CSitesDlg::Edit() {
    if (const SiteSummary* pSite = Selected())
        EditInForm(LoadSite(m_config, pSite->strId), false);
}

void CSitesDlg::Duplicate() {
    const SiteSummary* pSite = Selected();
    if (!pSite)
        return;
    StoredSite site = LoadSite(m_config, pSite->strId);
    // The copy must not carry the original's id; it goes through AddSite as a new site.
    site.strId.clear();
    site.strName = TrWith("%1 的副本", {SiteDisplayName(site.strName)}).utf8_string();
    EditInForm(std::move(site), true);
}

void CSitesDlg::Remove() {
    const SiteSummary* pSite = Selected();
    // The same rule as in UpdateButtons, repeated because Remove is public and can be called
    // without the button.
    if (!pSite || pSite->strId.empty() || pSite->strId == m_strShownId)
        return;
    const std::string id = pSite->strId;
    if (!m_fnConfirm(
            TrWith("要删除站点“%1”吗？它的设置和密码会被删除；它的队列、日志和记录文件留在原处。",
                   {SiteDisplayName(pSite->strName)})))
        return;
    const std::string error = RemoveSite(m_config, id);
    if (!error.empty())
        m_fnShowError(wxString::FromUTF8(error));
    // Reached after an error too: the id counts as changed and the list is read again, so it shows
    // what ListSites finds now.
    m_arrChangedIds.push_back(id);
    // An empty id selects the first site, not nothing.
    Reload({});
}
