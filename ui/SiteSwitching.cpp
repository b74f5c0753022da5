// The sites: the switcher on the toolbar, the sites dialog, and taking up
// another site's state. Handlers of the main frame, on the UI thread.
#include "ui/MainFrame.h"
#include "ui/Translation.h"

#include "ops/KeptQueue.h"
#include "ops/MessageLog.h"
#include "ops/sync/MirrorRecord.h"
#include "ops/sync/UploadRecord.h"
#include "platform/FolderCase.h"
#include "platform/TextCodec.h"
#include "platform/settings/Sites.h"
#include "ui/LocalFileList.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/SitesDlg.h"

#include <wx/choice.h>
#include <wx/config.h>
#include <wx/toolbar.h>

#include <algorithm>

namespace {

// The id of the site the window showed last; "" (or a removed one) is the first.
constexpr const char* kShownSiteKey = "/Sites/Shown";
constexpr const char* kLastFolderKey = "LastVisitFolder";

// Each site keeps its last local folder under its own key, so switching back finds it again.
wxString SiteLastFolderKey(const std::string& siteId) {
    return wxString::FromUTF8(SiteKey(siteId, kLastFolderKey));
}

} // namespace

// Adds the site box to the toolbar and binds it and the sites command. A row of the box is an
// index into m_arrSiteIds, which FillSiteSwitcher keeps in the same order.
void CMainFrame::CreateSiteSwitcher() {
    m_wndToolBar->AddSeparator();
    m_wndSiteChoice =
        new wxChoice(m_wndToolBar, IDC_SITE_CHOICE, wxDefaultPosition, wxSize(FromDIP(180), -1));
    m_wndSiteChoice->SetToolTip(Tr("显示的站点"));
    m_wndSiteChoice->SetName(Tr("站点"));
    m_wndToolBar->AddControl(m_wndSiteChoice, Tr("站点"));
    // The toolbar lays out a control added to it only when realized again.
    m_wndToolBar->Realize();
    m_wndSiteChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        const int n = event.GetSelection();
        // The selection is -1 when no row is chosen.
        if (n >= 0 && size_t(n) < m_arrSiteIds.size())
            SwitchToSite(m_arrSiteIds[size_t(n)]);
    });
    Bind(wxEVT_MENU, &CMainFrame::OnSites, this, ID_SITES);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateSettings, this, ID_SITES);
}

// Rebuilds the box from the stored sites. Ids and rows are cleared and appended together, because
// the choice handler looks up the id by row number. The shown site's name is refreshed on the way,
// so a rename reaches the title.
void CMainFrame::FillSiteSwitcher() {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig || !m_wndSiteChoice)
        return;
    m_arrSiteIds.clear();
    m_wndSiteChoice->Clear();
    for (const SiteSummary& site : ListSites(*pConfig)) {
        m_arrSiteIds.push_back(site.strId);
        m_wndSiteChoice->Append(SiteDisplayName(site.strName));
        if (site.strId == m_strSiteId)
            m_strSiteName = site.strName;
    }
    ShowShownSite();
}

// Brings the box and the title in line with m_strSiteId. SetSelection sends no choice event, so
// this cannot start another switch. A title showing progress is left alone.
void CMainFrame::ShowShownSite() {
    const auto found = std::find(m_arrSiteIds.begin(), m_arrSiteIds.end(), m_strSiteId);
    if (m_wndSiteChoice && found != m_arrSiteIds.end())
        m_wndSiteChoice->SetSelection(int(found - m_arrSiteIds.begin()));
    if (!m_bTitleShowsProgress)
        SetTitle(SiteTitle());
}

wxString CMainFrame::SiteTitle() const {
    // One site needs no name.
    if (m_arrSiteIds.size() < 2)
        return kAppTitle;
    return SiteDisplayName(m_strSiteName) + " - " + kAppTitle;
}

// The stored id counts only while a site with it still exists; otherwise the result is empty.
std::string CMainFrame::StoredShownSite() {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return {};
    const std::string id = pConfig->Read(kShownSiteKey, wxString()).utf8_string();
    for (const SiteSummary& site : ListSites(*pConfig))
        if (site.strId == id)
            return id;
    return {};
}

// Points the local list and the folder pairing at a site and returns a note for the status bar,
// empty when all went well. The remote folder is not opened here, only left in
// m_siteRemotePending. Needs a configuration to be set.
wxString CMainFrame::TakeUpSiteFolders(const StoredSite& site) {
    wxConfigBase* pConfig = wxConfigBase::Get();
    CLocalFileList* pList = m_wndShellTreeBar->m_wndList;
    // From here the list's last folder belongs to this site. SwitchToSite must have written the
    // previous site's folder under the old key by now.
    pList->m_strLastFolderKey = SiteLastFolderKey(site.strId);
    wxString note;
    // Opening the site's folders is no browsing for the other list to follow.
    m_bFollowingRemote = true;
    // A folder the list already shows counts as opened and is not read again.
    bool bOpened = false;
    if (!site.strLocalFolder.empty()) {
        bOpened =
            site.strLocalFolder == pList->GetFolder() || pList->OnOpenFolder(site.strLocalFolder);
        if (!bOpened)
            note = TrWith("站点的本地文件夹 %1 已经不在或打不开，本地列表打开上次的文件夹。",
                          {wxString::FromUTF8(site.strLocalFolder)});
    }
    wxString stored;
    // Reached both when the site names no local folder and when its folder would not open. The
    // result is not checked; the location box below shows whatever folder the list then has.
    if (!bOpened && pConfig->Read(pList->m_strLastFolderKey, &stored) && !stored.empty() &&
        stored.utf8_string() != pList->GetFolder())
        pList->OnOpenFolder(stored.utf8_string());
    m_bFollowingRemote = false;
    m_wndShellTreeBar->OnShowLocation(pList->GetFolder());

    std::string remote;
    m_siteRemotePending.reset();
    if (!site.strRemoteFolder.empty()) {
        if (Utf8ToService(site.strRemoteFolder, remote))
            m_siteRemotePending = CRemoteFolder::FromText(remote);
        else
            note = TrWith("站点的网站文件夹 %1 的名称无法转换成服务使用的编码。",
                          {wxString::FromUTF8(site.strRemoteFolder)});
    }
    // Without a usable remote folder the second half is a default CRemoteFolder, so
    // m_bSiteHasFolders has to be tested before the pair is used. It is true only with both halves
    // present.
    m_siteFolders = {site.strLocalFolder, m_siteRemotePending.value_or(CRemoteFolder())};
    m_bSiteHasFolders = !site.strLocalFolder.empty() && m_siteRemotePending.has_value();
    m_bLocalIgnoresCase =
        !site.strLocalFolder.empty() && FolderIgnoresCase(site.strLocalFolder, "", false);
    m_bSyncedBrowsing = false;
    pConfig->Read(wxString::FromUTF8(SiteKey(site.strId, "SyncedBrowsing")), &m_bSyncedBrowsing,
                  false);
    m_followedRemote.reset();
    // Both marks start at the session's present count, so listings taken before this point do not
    // pass for new ones.
    m_nListingsAtTakeUp = m_nListingsSeen = m_session.ListingsTaken();
    m_lastListedFolder = m_session.Listing().folder;
    return note;
}

// Returns true when the site is shown afterwards or there was nothing to do, false when work in
// progress or the user's answer stopped the switch. All refusals come before the first change of
// state, so a refused switch leaves the old site whole.
bool CMainFrame::SwitchToSite(const std::string& siteId) {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig || siteId == m_strSiteId)
        return true;
    if (IsBusy() || IsQueueing()) {
        // The user's choice has already moved the box to the other site; this moves it back before
        // the message appears.
        ShowShownSite();
        ShowMessage(Tr("操作正在进行中。请先中止操作或等它完成，再切换站点。"), wxICON_INFORMATION);
        return false;
    }
    // As at quitting: what is not done is kept for this site's next turn, or dropped.
    if (!AskToLeaveEdits(false) || !AskToKeepWork()) {
        ShowShownSite();
        return false;
    }
    CLocalFileList* pList = m_wndShellTreeBar->m_wndList;
    // Has to happen before TakeUpSiteFolders changes the key, or this folder would be stored as
    // the new site's.
    if (!pList->GetFolder().empty())
        pConfig->Write(pList->m_strLastFolderKey, wxString::FromUTF8(pList->GetFolder()));
    // The old site's editing, session, timer and pending queueing end before any member names the
    // new site, so none of them carries on with the new site's settings and files.
    StopEditing();
    m_session.LeaveSite();
    m_timerKeep.Stop();
    m_arrPendingQueueing.clear();

    const StoredSite site = LoadSite(*pConfig, siteId);
    m_strSiteId = siteId;
    m_strSiteName = site.strName;
    ApplySettings(site.account);
    // The upload record, mirror record, kept queue and message log are separate files for each
    // site, so all four move with the id.
    m_session.SetUploadRecordPath(CUploadRecord::DefaultPath(siteId));
    m_session.SetMirrorRecordPath(CMirrorRecord::DefaultPath(siteId));
    KeepQueue(DefaultKeptQueuePath(siteId));
    OpenMessageLog(CMessageLog::DefaultPath(siteId));
    const wxString note = TakeUpSiteFolders(site);
    // Written once the site has been taken up, and flushed at once so that the choice does not
    // wait for the program to end.
    pConfig->Write(kShownSiteKey, wxString::FromUTF8(siteId));
    pConfig->Flush();
    ShowRunProgress();
    ShowShownSite();
    wxString status = TrWith("现在显示站点“%1”。", {SiteDisplayName(site.strName)});
    if (!note.empty())
        status += " " + note;
    SetStatusText(status, 0);
    return true;
}

// Runs the sites dialog, then applies what it changed. The outcome is read from the dialog object,
// so it is handled alike whether m_fnShowSites or ShowModal ran it.
void CMainFrame::OnSites(wxCommandEvent&) {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig || IsBusy())
        return;
    CSitesDlg dlg(this, *pConfig, m_strSiteId, m_bPasswordsSessionOnly);
    // The session holds folder names in the service's encoding, while the dialog gets them as
    // UTF-8.
    for (const std::string& folder : m_session.Listing().arrFolders)
        dlg.m_arrShownSiteFolders.push_back(ServiceToUtf8(folder));
    if (m_fnShowSites)
        m_fnShowSites(dlg);
    else
        dlg.ShowModal();
    m_bPasswordsSessionOnly = dlg.m_bSessionOnly;
    const auto& changed = dlg.m_arrChangedIds;
    // The shown site's new settings apply at once, as the settings dialog's do.
    if (std::find(changed.begin(), changed.end(), m_strSiteId) != changed.end()) {
        const StoredSite site = LoadSite(*pConfig, m_strSiteId);
        ApplySettings(site.account);
        // New folders pair from now on; the lists stay where they are.
        std::string remote;
        // The name is converted only when both folders are set; otherwise remote stays empty and
        // the flag is false. Unlike TakeUpSiteFolders, this leaves m_siteRemotePending untouched.
        m_bSiteHasFolders = !site.strLocalFolder.empty() && !site.strRemoteFolder.empty() &&
                            Utf8ToService(site.strRemoteFolder, remote);
        m_siteFolders = {site.strLocalFolder, CRemoteFolder::FromText(remote)};
        m_bLocalIgnoresCase =
            !site.strLocalFolder.empty() && FolderIgnoresCase(site.strLocalFolder, "", false);
    }
    // Done whichever site changed, since names in the box and the number of sites, on which the
    // title depends, may differ now.
    FillSiteSwitcher();
}
