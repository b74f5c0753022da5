/*
 * Test helpers that bring work from other threads and from the window system into a test's own
 * flow. Watcher callbacks are posted into a mutex-guarded queue and run only when the test drains
 * it, so handlers execute on the test's thread. The bar helpers build a frame, pump events until
 * it shows on screen, and take it down again; the row helpers then read the list by index or steer
 * the real mouse pointer to it.
 */
#include "LocalTestSupport.h"

#include "ui/LocalFileList.h"
#include "ui/ShellTreeBar.h"

#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace fs = std::filesystem;

void WriteTextFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

FolderChangeWatcher::Poster CPostQueue::Poster() {
    // The returned function holds a bare `this`, so the queue must outlive whatever keeps the
    // poster.
    return [this](std::function<void()> fn) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
        m_ready.notify_all();
    };
}

bool CPostQueue::RunUntil(const std::function<bool()>& ready, int nMilliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (true) {
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock lock(m_mutex);
            // Wakes after 5 ms at the latest even with nothing posted, because `ready` may depend
            // on state that no post announces.
            m_ready.wait_until(
                lock,
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                [this] { return !m_queue.empty(); });
            // Taking the whole batch under the lock and running it after release lets a callback
            // post again without deadlocking; that new call waits for the next round.
            batch.swap(m_queue);
        }
        for (auto& fn : batch)
            fn();
        // Tested before the deadline, so even a wait of 0 ms runs what is queued and checks once.
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

bool CPostQueue::WaitForPost(int nMilliseconds) {
    std::unique_lock lock(m_mutex);
    return m_ready.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                            [this] { return !m_queue.empty(); });
}

bool CRecordingHandler::Saw(const std::string& call) const {
    return Count(call) > 0;
}

// Compares whole strings: "added /a" does not count "added /a/b".
int CRecordingHandler::Count(const std::string& call) const {
    return static_cast<int>(std::count(m_arrCalls.begin(), m_arrCalls.end(), call));
}

void CLocalTest::SetUp() {
    CUiTest::SetUp();
    m_pathRoot = m_pathHome / "tree";
    fs::create_directories(m_pathRoot);
}

CShellTreeBar* CLocalTest::StartBar(const wxSize& size) {
    m_pBarFrame = new wxFrame(nullptr, wxID_ANY, "Shell Tree Bar", wxDefaultPosition, size);
    m_pBar = new CShellTreeBar;
    if (!m_pBar->Create(m_pBarFrame, wxID_ANY)) {
        ADD_FAILURE() << "the bar could not be made";
        return nullptr;
    }
    m_pBar->m_fnShowMessage = [this](const wxString& text) {
        m_arrBarMessages.push_back(text.utf8_string());
    };
    m_pBarFrame->Show();
    PumpUntil([this] { return m_pBarFrame->IsShownOnScreen(); });
    PumpEvents(50);
    return m_pBar;
}

void CLocalTest::CloseBar() {
    if (!m_pBarFrame)
        return;
    m_pBarFrame->Destroy();
    // Cleared at once, so a second call returns early.
    m_pBarFrame = nullptr;
    m_pBar = nullptr;
    // Destroy() only schedules a top-level window for deletion; pumping lets it happen.
    PumpEvents(30);
}

long FindRow(CShellTreeBar* pBar, const std::string& name) {
    const auto& entries = pBar->m_wndList->GetEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name)
            return static_cast<long>(i);
    }
    return -1;
}

bool PointAtRow(CLocalFileList& list, long nRow) {
    wxUIActionSimulator sim;
    wxWindow* pRows = list.GetMainWindow();
    auto target = [&] {
        wxRect rect = list.GetRowNameRect(nRow);
        return pRows->ClientToScreen(rect.GetPosition()) + wxPoint(20, rect.height / 2);
    };
    for (int nTry = 0; nTry < 20; ++nTry) {
        // A row without a visible rectangle fails at once, as retrying only helps a moving window.
        if (list.GetRowNameRect(nRow).IsEmpty())
            return false;
        wxPoint point = target();
        sim.MouseMove(point);
        PumpEvents(30);
        // The window may still be moved into place after it was shown.
        if (target() != point || wxGetMousePosition() != point)
            continue;
        wxDataViewItem item;
        wxDataViewColumn* pColumn = nullptr;
        list.HitTest(pRows->ScreenToClient(point), item, pColumn);
        // The hit must give the same rectangle as the wanted row, not just some item.
        if (item.IsOk() && list.GetRowNameRect(nRow) == list.GetItemRect(item, pColumn))
            return true;
    }
    return false;
}

std::vector<std::string> RowTexts(CShellTreeBar* pBar, long nRow) {
    std::vector<std::string> texts;
    for (int nColumn = 0; nColumn < 4; ++nColumn)
        texts.push_back(pBar->m_wndList->GetItemText(nRow, nColumn).utf8_string());
    return texts;
}
