#pragma once

#include "UiTestSupport.h"

#include "platform/desktop/FolderChangeWatcher.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

class CShellTreeBar;
class wxFrame;
class CLocalFileList;

// Writes a file (and the folders it needs).
void WriteTextFile(const std::filesystem::path& path, const std::string& text = "x");

// What a watcher posts, kept until a test runs it on its own thread.
class CPostQueue {
public:
    FolderChangeWatcher::Poster Poster();
    // Runs posted calls until `ready` holds or the time is up; returns `ready()`.
    bool RunUntil(const std::function<bool()>& ready, int nMilliseconds = 3000);
    // Runs posted calls for a while.
    void RunFor(int nMilliseconds) {
        RunUntil([] { return false; }, nMilliseconds);
    }
    // Until something is posted, running nothing; false if nothing came in time.
    bool WaitForPost(int nMilliseconds = 3000);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

// A handler that writes down every call as "added PATH", "renamed OLD NEW"...
class CRecordingHandler : public FolderChangeHandler {
public:
    void OnAdded(const std::string& path) override { m_arrCalls.push_back("added " + path); }
    void OnRemoved(const std::string& path) override { m_arrCalls.push_back("removed " + path); }
    void OnNameChanged(const std::string& oldPath, const std::string& newPath) override {
        m_arrCalls.push_back("renamed " + oldPath + " " + newPath);
    }
    void OnModified(const std::string& path) override { m_arrCalls.push_back("modified " + path); }
    void OnReadError(int, const std::string& folder) override {
        m_arrCalls.push_back("lost " + folder);
    }
    bool Saw(const std::string& call) const;
    int Count(const std::string& call) const;

    std::vector<std::string> m_arrCalls;
};

// A window test with a folder tree of its own: m_pathRoot, made fresh.
class CLocalTest : public CUiTest {
protected:
    void SetUp() override;
    // A top-level window holding only a Shell Tree Bar, as the frame docks it.
    CShellTreeBar* StartBar(const wxSize& size = wxSize(640, 360));
    void CloseBar();

    std::string Root() const { return m_pathRoot.string(); }

    std::filesystem::path m_pathRoot;
    wxFrame* m_pBarFrame = nullptr;
    CShellTreeBar* m_pBar = nullptr;
    std::vector<std::string> m_arrBarMessages;
};

// The index of the list row with this name, or -1.
long FindRow(CShellTreeBar* pBar, const std::string& name);
// Moves the mouse pointer onto a row's label, once the window has come to
// rest where the window manager put it. False if it never got there.
bool PointAtRow(CLocalFileList& list, long nRow);
// The texts of a row's four columns.
std::vector<std::string> RowTexts(CShellTreeBar* pBar, long nRow);
