#pragma once

#include "ops/RunHost.h"

#include <atomic>
#include <thread>

class CSiteManager;

// The mark text that deletes an entry.
inline constexpr const char* kDeleteMark = "删除";
// The status text of an uploaded queue row.
inline constexpr const char* kDoneStatus = "已完成";

// The folder part a path is composed from: empty for "Root".
std::string FolderPart(const std::string& folder);

// The three runs. Each ends by posting the listing-ready message, whatever
// happened. `stop` set ends a run early (the window is closing): what is left
// of it is skipped, the message is still posted.
void RefreshThreadProc(CSiteManager& site, IRunHost& host);
void ListFolderThreadProc(CSiteManager& site, IRunHost& host);
void ExecuteThreadProc(CSiteManager& site, IRunHost& host, const std::atomic<bool>& stop);

// At most one worker; it is joined when the window has taken its end message.
class COperationRunner {
public:
    enum class Run { Refresh, ListFolder, Execute };

    COperationRunner(CSiteManager& site, IRunHost& host) : m_site(site), m_host(host) {}
    // The window must not go while a worker waits on it: it ends the run first.
    ~COperationRunner();
    COperationRunner(const COperationRunner&) = delete;
    COperationRunner& operator=(const COperationRunner&) = delete;

    // False when a worker has not been joined yet.
    bool Start(Run run);
    // Ends the network operation in hand; the run goes on with its next step.
    void Abort();
    // Ends the network operation in hand and skips the rest of the run.
    void Stop();
    // Call once the listing-ready message was handled: the worker has posted
    // it as its last act, so this returns at once.
    void Join();
    bool HasWorker() const { return m_worker.joinable(); }

private:
    void Work(Run run);

    CSiteManager& m_site;
    IRunHost& m_host;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
};
