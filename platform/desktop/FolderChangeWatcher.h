#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a watch reports, as the notify filter bits of StartWatch.
inline constexpr uint32_t kNotifyChangeFileName = 0x01;
inline constexpr uint32_t kNotifyChangeDirName = 0x02;
inline constexpr uint32_t kNotifyChangeLastWrite = 0x10;

// The kind of a change, as AcceptChange sees it.
enum class FolderChangeKind { Added, Removed, NameChanged, Modified };

// Receives the changes of a watched folder tree, on the thread the watcher
// posts to (the UI thread), one call at a time. Paths are the watched folder,
// "/" unless it ends with one, then the entry's path below it.
class FolderChangeHandler {
public:
    virtual ~FolderChangeHandler() = default;
    virtual void OnAdded(const std::string& /*path*/) {}
    virtual void OnRemoved(const std::string& /*path*/) {}
    virtual void OnNameChanged(const std::string& /*oldPath*/, const std::string& /*newPath*/) {}
    virtual void OnModified(const std::string& /*path*/) {}
    // Changes were lost (error EOVERFLOW: more came in than could be queued);
    // whatever depends on the folder should read it again.
    virtual void OnReadError(int /*error*/, const std::string& /*folder*/) {}
    // False drops the change before it reaches the On... call.
    virtual bool AcceptChange(FolderChangeKind /*kind*/, const std::string& /*path*/,
                              const std::string& /*newPath*/) {
        return true;
    }

    // A change as the watchers hand it on: through AcceptChange to its On... call.
    void Deliver(FolderChangeKind kind, const std::string& path, const std::string& newPath) {
        if (!AcceptChange(kind, path, newPath))
            return;
        switch (kind) {
        case FolderChangeKind::Added:
            OnAdded(path);
            break;
        case FolderChangeKind::Removed:
            OnRemoved(path);
            break;
        case FolderChangeKind::NameChanged:
            OnNameChanged(path, newPath);
            break;
        case FolderChangeKind::Modified:
            OnModified(path);
            break;
        }
    }
};

// How far a watch has got; for tests and the benchmarks.
struct FolderWatchStatus {
    bool bWatching = false;
    // Still adding the folders below the watched one.
    bool bSettingUp = false;
    // Folders watched, the watched one included.
    size_t nFolders = 0;
    // Some folders are left unwatched: the budget or the system's limit was reached.
    bool bLimitReached = false;
};

// Watches one folder tree with inotify. The tree below the watched folder is
// set up on a thread of the watcher's own, breadth first, within a budget of
// folders, so that a huge tree neither blocks the caller nor takes every watch
// the system allows; the watched folder itself is always watched once
// StartWatch returns. Other file systems mounted inside the tree are not
// entered, nor are symbolic links to folders.
//
// Changes are collected on that thread and handed to `post`, which must run
// the function it is given on the thread that calls StartWatch and
// StopAllWatches (the UI thread); the handler is called from there. The
// watcher never destroys a handler.
class FolderChangeWatcher {
public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit FolderChangeWatcher(Poster post);
    ~FolderChangeWatcher();
    FolderChangeWatcher(const FolderChangeWatcher&) = delete;
    FolderChangeWatcher& operator=(const FolderChangeWatcher&) = delete;

    // Watches `folder` (and the tree below it when `bWatchSubtree`), replacing
    // any watch there was. 0, or the errno why the folder cannot be watched.
    // May be called from inside a handler's callback.
    int StartWatch(const std::string& folder, uint32_t notifyFilter, FolderChangeHandler* pHandler,
                   bool bWatchSubtree);
    // Once it returns, no change of the stopped watch reaches its handler.
    // StartWatch on the same folder with the same handler and filter right
    // after (within the same turn of the event loop) takes up the stopped
    // watch again instead of setting the tree up anew, and loses no change in
    // between.
    void StopAllWatches();

    // The most folders one watch may take (the watched one included); the
    // default is a quarter of the system's inotify limit, at most 65536.
    // Applies to watches started afterwards.
    void SetFolderBudget(size_t nFolders);
    size_t GetFolderBudget() const;

    FolderWatchStatus GetStatus() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_pImpl;
};
