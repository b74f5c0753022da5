#include "ui/LocalFolderChangeHandler.h"

#include "ui/LocalFileList.h"
#include "ui/LocalFolderListing.h"

#include <wx/app.h>

#include <algorithm>

FolderChangeWatcher& GetLocalFolderWatcher() {
    static FolderChangeWatcher s_watcher([](std::function<void()> fn) {
        if (wxTheApp)
            wxTheApp->CallAfter(std::move(fn));
    });
    return s_watcher;
}

CLocalFolderChangeHandler::CLocalFolderChangeHandler(CLocalFileList* pList) : m_pList(pList) {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ReadPending(); });
}

CLocalFolderChangeHandler::~CLocalFolderChangeHandler() {
    m_timer.Stop();
}

void CLocalFolderChangeHandler::OnAdded(const std::string& path) {
    RequestRead(FolderOfPath(path));
}

void CLocalFolderChangeHandler::OnRemoved(const std::string& path) {
    RequestRead(FolderOfPath(path));
}

void CLocalFolderChangeHandler::OnNameChanged(const std::string&, const std::string& newPath) {
    RequestRead(FolderOfPath(newPath));
}

void CLocalFolderChangeHandler::OnModified(const std::string& path) {
    RequestRead(FolderOfPath(path));
}

void CLocalFolderChangeHandler::OnReadError(int, const std::string& folder) {
    RequestRead(folder);
}

void CLocalFolderChangeHandler::RequestRead(const std::string& folder) {
    if (std::find(m_arrPending.begin(), m_arrPending.end(), folder) == m_arrPending.end())
        m_arrPending.push_back(folder);
    if (m_timer.IsRunning())
        return;
    auto elapsed = std::chrono::steady_clock::now() - m_tLastRead;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kMinReadGap - elapsed);
    m_timer.StartOnce(static_cast<int>(std::max<long long>(wait.count(), 1)));
}

void CLocalFolderChangeHandler::ReadPending() {
    std::vector<std::string> arrFolders;
    arrFolders.swap(m_arrPending);
    if (!m_pList)
        return;
    // In the order the changes came; once the list shows another folder, the
    // changes seen under the old one no longer apply.
    std::string strShown = m_pList->GetFolder();
    for (const std::string& folder : arrFolders) {
        if (m_pList->GetFolder() != strShown)
            break;
        m_pList->ReadFolderForChange(folder);
    }
    m_tLastRead = std::chrono::steady_clock::now();
}
