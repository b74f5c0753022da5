#pragma once

#include "ops/RemoteFolder.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Which local folders are kept up to date on the service, and the files of
// theirs that changed and wait for a quiet moment. The session owns it; the
// window feeds it the watcher's changes and a timer.
class CKeepUpToDate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{1000};

    struct File {
        std::string strLocalPath;
        CRemoteFolder folder; // where the file goes: the root's folder plus its sub-folders
    };

    // `local` (no "/" at its end, but for "/") is published to `remote`.
    void TurnOn(const std::string& local, const CRemoteFolder& remote);
    void TurnOff(const std::string& local);
    void TurnAllOff();
    bool IsOn() const { return !m_roots.empty(); }
    // The kept folder that holds `path` (itself, or a folder above it), or "".
    std::string RootOf(const std::string& path) const;

    // A file changed; paths outside every kept folder are ignored.
    void Changed(const std::string& path, Clock::time_point now);
    bool HasPending() const { return !m_pending.empty(); }
    // The files that have not changed for kQuiet, taken out of the waiting
    // ones, but for those `busy` says are still in flight: they wait on.
    // A path whose folder names cannot go to the service is dropped into
    // `unnamed`.
    template <class Busy>
    std::vector<File> TakeQuiet(Clock::time_point now, Busy busy,
                                std::vector<std::string>& unnamed);

private:
    bool RemoteFolderOf(const std::string& path, CRemoteFolder& folder) const;

    std::map<std::string, CRemoteFolder> m_roots;
    std::map<std::string, Clock::time_point> m_pending; // path -> its last change
};

template <class Busy>
std::vector<CKeepUpToDate::File> CKeepUpToDate::TakeQuiet(Clock::time_point now, Busy busy,
                                                          std::vector<std::string>& unnamed) {
    std::vector<File> quiet;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->second < kQuiet || busy(it->first)) {
            ++it;
            continue;
        }
        File file{it->first, {}};
        if (RemoteFolderOf(it->first, file.folder))
            quiet.push_back(std::move(file));
        else
            unnamed.push_back(it->first);
        it = m_pending.erase(it);
    }
    return quiet;
}
