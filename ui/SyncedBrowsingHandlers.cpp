// Synchronized browsing: below the shown site's two folders the local list and
// the remote list follow each other. Handlers of the main frame, on the UI thread.
#include "ui/MainFrame.h"
#include "ui/Translation.h"

#include "platform/TextCodec.h"
#include "platform/settings/Sites.h"
#include "ui/LocalFileList.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"

#include <wx/config.h>
#include <wx/menu.h>

#include <algorithm>

namespace {

constexpr int kPaneMessage = 0;
constexpr const char* kSyncedBrowsingKey = "SyncedBrowsing";

wxString Shown(const std::string& utf8) {
    return wxString::FromUTF8(utf8);
}

// The folder part carries no leading slash, so "a/b/" is shown as "/a/b/".
wxString ShownRemote(const CRemoteFolder& folder) {
    return wxString::FromUTF8("/" + ServiceToUtf8(folder.FolderPart()));
}

// The root always counts as linked. Another folder must equal an entry of the listing's folder
// list exactly, closing slash included.
bool SiteLinks(const RemoteListing& listing, const CRemoteFolder& folder) {
    return folder.IsRoot() || std::find(listing.arrFolders.begin(), listing.arrFolders.end(),
                                        folder.FolderPart()) != listing.arrFolders.end();
}

} // namespace

// Call this after the menu bar and the local list are built: the item goes into the menu at
// position 2, and the list's callback is set directly on m_wndList.
void CMainFrame::CreateSyncedBrowsing() {
    if (wxMenuBar* pBar = GetMenuBar()) {
        wxMenu* pView = pBar->GetMenu(2);
        pView->AppendSeparator();
        pView->AppendCheckItem(
            ID_SYNCED_BROWSING, Tr("同步浏览(&B)"),
            Tr("站点有本地文件夹和网站文件夹时，进入其中一边的文件夹，另一边打开对应的文件夹"));
    }
    Bind(wxEVT_MENU, &CMainFrame::OnSyncedBrowsing, this, ID_SYNCED_BROWSING);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateSyncedBrowsing, this, ID_SYNCED_BROWSING);
    m_wndShellTreeBar->m_wndList->m_fnFolderEntered = [this](const std::string& folder) {
        LocalFolderEntered(folder);
    };
}

// The user's choice and the site's two folders are kept apart, so a site without folders turns
// following off without losing the choice.
bool CMainFrame::IsSyncedBrowsing() const {
    return m_bSyncedBrowsing && m_bSiteHasFolders;
}

void CMainFrame::OnUpdateSyncedBrowsing(wxUpdateUIEvent& event) {
    event.Enable(m_bSiteHasFolders);
    event.Check(IsSyncedBrowsing());
}

void CMainFrame::OnSyncedBrowsing(wxCommandEvent& event) {
    if (!m_bSiteHasFolders)
        return;
    m_bSyncedBrowsing = event.IsChecked();
    // Kept for this site once chosen, whatever comes next.
    if (wxConfigBase* pConfig = wxConfigBase::Get()) {
        pConfig->Write(wxString::FromUTF8(SiteKey(m_strSiteId, kSyncedBrowsingKey)),
                       m_bSyncedBrowsing);
        pConfig->Flush();
    }
}

void CMainFrame::NoteFollowing(const wxString& text) {
    SetStatusText(text, kPaneMessage);
}

// Local to remote: maps the entered folder to the site's side and starts a listing only if the
// target is new, linked by the site and no other operation is running.
void CMainFrame::LocalFolderEntered(const std::string& folder) {
    // While FollowRemoteListing opens a local folder, what the local list reports back must not
    // start another remote listing.
    if (m_bFollowingRemote || !IsSyncedBrowsing())
        return;
    const std::optional<std::string> part =
        MatchingFolder(m_siteFolders, FolderSide::Local, folder, m_bLocalIgnoresCase);
    if (!part)
        return; // outside the site's local folder, or a name the service has no bytes for
    const CRemoteFolder target = CRemoteFolder::FromText(*part);
    const RemoteListing& listing = m_session.Listing();
    if (target == listing.folder)
        return;
    // An unchanged count means no listing has come since m_nListingsAtTakeUp was noted, so the
    // folder list cannot yet tell what the site has.
    if (m_session.ListingsTaken() == m_nListingsAtTakeUp) {
        NoteFollowing(Tr("远程列表还没有列出网站，没有跟随本地列表：请先刷新目录。"));
        return;
    }
    // Tested before IsBusy, so a folder the site lacks is reported as such even during a run.
    if (!SiteLinks(listing, target)) {
        NoteFollowing(TrWith("网站上没有与本地文件夹对应的文件夹 %1；远程列表保持不变。",
                             {ShownRemote(target)}));
        return;
    }
    if (IsBusy()) {
        NoteFollowing(TrWith("操作正在进行中，远程列表没有跟到 %1。", {ShownRemote(target)}));
        return;
    }
    // Set before the run starts: FollowRemoteListing compares the arriving folder with it and then
    // leaves the local list where it is.
    m_followedRemote = target;
    StartedRun(m_session.StartListFolder(target));
}

// Remote to local. The listing count makes repeated calls harmless: each new listing is handled
// once.
void CMainFrame::FollowRemoteListing() {
    if (m_session.ListingsTaken() == m_nListingsSeen)
        return;
    m_nListingsSeen = m_session.ListingsTaken();
    const RemoteListing& listing = m_session.Listing();
    // Compared before m_lastListedFolder is overwritten; a refresh of the same folder does not
    // count as entering it.
    const bool bEntered = !(listing.folder == m_lastListedFolder);
    m_lastListedFolder = listing.folder;
    const bool bOurs = m_followedRemote && *m_followedRemote == listing.folder;
    // Dropped whichever folder arrived, so an old target cannot hide a later move by the user.
    m_followedRemote.reset();

    // The first listing after the login shows the root: the site's own folder
    // comes next, if the site still links it.
    if (m_siteRemotePending && listing.folder.IsRoot()) {
        const CRemoteFolder target = *m_siteRemotePending;
        // Cleared before the outcome is known: the site's folder is tried once, also when it is
        // gone or another operation is running.
        m_siteRemotePending.reset();
        if (!SiteLinks(listing, target)) {
            NoteFollowing(TrWith("网站上已经没有站点的文件夹 %1，远程列表显示根目录。",
                                 {ShownRemote(target)}));
        } else if (!IsBusy()) {
            StartedRun(m_session.StartListFolder(target));
            // The root is only a stop on the way, so the local list does not follow it.
            return;
        }
    }
    if (!bEntered || bOurs || !IsSyncedBrowsing())
        return;
    const std::optional<std::string> local = MatchingFolder(
        m_siteFolders, FolderSide::Remote, listing.folder.FolderPart(), m_bLocalIgnoresCase);
    CLocalFileList* pList = m_wndShellTreeBar->m_wndList;
    if (!local) {
        // With the base "docs/", a listing of "docs/x/" lies inside the site and gets the message;
        // "img/" lies outside and is passed over silently.
        const std::string& base = m_siteFolders.remote.FolderPart();
        if (listing.folder.FolderPart().compare(0, base.size(), base) == 0)
            NoteFollowing(TrWith("网站上的文件夹 %1 的名称在本地写不出来；本地列表保持不变。",
                                 {ShownRemote(listing.folder)}));
        return;
    }
    if (*local == pList->GetFolder())
        return;
    // Set only around the call, so that LocalFolderEntered ignores what the list reports
    // meanwhile.
    m_bFollowingRemote = true;
    const bool bOpened = pList->OnOpenFolder(*local);
    m_bFollowingRemote = false;
    if (bOpened)
        m_wndShellTreeBar->OnShowLocation(*local);
    else
        NoteFollowing(TrWith("本地没有与网站上的 %1 对应的文件夹 %2；本地列表保持不变。",
                             {ShownRemote(listing.folder), Shown(*local)}));
}
