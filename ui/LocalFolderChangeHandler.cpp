/*
 * Turns bursts of change notices about the followed folder into spaced-out reads of it. Follow
 * moves the watch, the watcher's callbacks report files through FileChanged and call RequestRead,
 * and the one-shot timer ends in ReadPending, which calls the read function given at construction.
 * The pending flag, the timer and the time of the last read together hold the spacing.
 */
#include "ui/LocalFolderChangeHandler.h"

#include "platform/FileAccess.h"

#include <wx/app.h>

#include <algorithm>

FolderChangeWatcher& GetLocalFolderWatcher() {
    static FolderChangeWatcher s_watcher([](std::function<void()> fn) {
        // Without an application object there is no event loop to deliver to, so the notice is
        // dropped.
        if (wxTheApp)
            wxTheApp->CallAfter(std::move(fn));
    });
    return s_watcher;
}

CLocalFolderChangeHandler::CLocalFolderChangeHandler(
    std::function<void(const std::string&)> fnReadFolder)
    : m_fnReadFolder(std::move(fnReadFolder)) {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ReadPending(); });
}

CLocalFolderChangeHandler::~CLocalFolderChangeHandler() {
    // A handler that never followed a folder leaves the watcher alone, which also avoids creating
    // it just to stop it.
    if (m_bFollowing)
        GetLocalFolderWatcher().StopAllWatches();
    m_timer.Stop();
}

void CLocalFolderChangeHandler::Follow(const std::string& strFolder) {
    FolderChangeWatcher& watcher = GetLocalFolderWatcher();
    watcher.StopAllWatches();
    m_strFolder = strFolder;
    m_bFollowing = true;
    // A folder that cannot be watched is not, until the next one shown.
    watcher.StartWatch(m_strFolder, kLocalNotifyFilter, this, true);
}

void CLocalFolderChangeHandler::FileChanged(const std::string& path) {
    if (!m_fnFileChanged)
        return;
    std::string strResolved, strReason;
    if (ResolveFolder(path, strResolved, strReason) != FolderCheck::Folder)
        m_fnFileChanged(path);
}

void CLocalFolderChangeHandler::OnAdded(const std::string& path) {
    FileChanged(path);
    RequestRead();
}

void CLocalFolderChangeHandler::OnRemoved(const std::string&) {
    RequestRead();
}

void CLocalFolderChangeHandler::OnNameChanged(const std::string&, const std::string& newPath) {
    FileChanged(newPath);
    RequestRead();
}

void CLocalFolderChangeHandler::OnModified(const std::string& path) {
    FileChanged(path);
    RequestRead();
}

void CLocalFolderChangeHandler::OnReadError(int, const std::string&) {
    RequestRead();
}

void CLocalFolderChangeHandler::RequestRead() {
    m_bPending = true;
    // A running timer is not restarted, or a steady stream of changes would put the read off for
    // ever.
    if (m_timer.IsRunning())
        return;
    auto elapsed = std::chrono::steady_clock::now() - m_tLastRead;
    // Last read 30 ms ago: wait 70 ms. Last read 250 ms ago: -150, raised to 1.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kMinReadGap - elapsed);
    m_timer.StartOnce(static_cast<int>(std::max<long long>(wait.count(), 1)));
}

void CLocalFolderChangeHandler::ReadPending() {
    if (!m_bPending || !m_fnReadFolder)
        return;
    // Cleared before the read, so a request raised during it stays pending.
    m_bPending = false;
    m_fnReadFolder(m_strFolder);
    // Taken after the read, so a slow read is still followed by the gap.
    m_tLastRead = std::chrono::steady_clock::now();
}
