/*
 * Watches a folder, or the tree below it, with inotify and reports changes to a handler. The UI
 * thread opens the inotify descriptor, watches the root and queues a start; a worker thread adopts
 * it as its WatchSet, walks the tree in small steps and turns events into Change records. These
 * collect in a batch, which Flush moves under the mutex to the pending list, posting one Drain to
 * deliver them. A stopped watch is held until a posted task runs, so the same watch can be resumed
 * without a new walk. Set ids keep changes of an old watch from the new one's handler.
 */
#include "platform/desktop/FolderChangeWatcher.h"

// Our own inotify code: GFileMonitor and wxFileSystemWatcher watch one folder,
// or a whole tree with no budget of watches and no way to fold a storm into one read.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxBudget = 65536;
// Undelivered changes kept at most; past that the handler is told to read again.
constexpr size_t kMaxQueuedChanges = 100000;
// How long a move out of one folder waits for its arrival in another.
constexpr int kMovePairMs = 10;
// Folders listed per step of the set-up, between looks at the event queue.
constexpr int kWalkStep = 64;

// A quarter of the system's limit, between 1 and kMaxBudget: 524288 would give 131072 and is cut
// to 65536. When the file cannot be opened, the 8192 stands and gives 2048.
size_t DefaultBudget() {
    size_t nLimit = 8192;
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    in >> nLimit;
    // Other programs of the user need watches too.
    return std::clamp<size_t>(nLimit / 4, 1, kMaxBudget);
}

uint32_t WatchMask(uint32_t filter) {
    // Folder events are always asked for: they keep the tree's watches right.
    uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK | IN_ONLYDIR;
    if (filter & kNotifyChangeLastWrite)
        mask |= IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
    return mask;
}

struct Change {
    uint64_t nSetId = 0;
    FolderChangeKind kind = FolderChangeKind::Modified;
    bool bOverflow = false;
    std::string strPath;
    std::string strNewPath;
    // Compares every field, so that a run of equal changes can be folded into one.
    bool SameAs(const Change& other) const {
        return nSetId == other.nSetId && kind == other.kind && bOverflow == other.bOverflow &&
               strPath == other.strPath && strNewPath == other.strNewPath;
    }
};

struct StartCommand {
    uint64_t nSetId;
    // Whoever holds the command owns this descriptor: it passes to the WatchSet in Adopt, or is
    // closed when the command is dropped.
    int fd;
    int nRootWd;
    std::string strRoot;
    uint32_t filter;
    bool bSubtree;
    size_t nBudget;
    dev_t rootDevice;
};

struct WalkItem {
    std::string strRel;
    // Made after the watch began: files already in it are reported as added.
    bool bFresh;
};

// One watched tree, owned by the worker thread.
struct WatchSet {
    uint64_t nId = 0;
    int fd = -1;
    std::string strRoot;
    std::string strPrefix; // the root and a "/" unless it ends with one
    uint32_t filter = 0;
    bool bSubtree = false;
    size_t nBudget = 1;
    dev_t rootDevice = 0;
    std::unordered_map<int, std::string> mapFolders; // watch descriptor -> path below the root
    // Folders already watched whose content is still to be listed.
    std::deque<WalkItem> queueWalk;
    bool bLimitReached = false;
    // The system has no watches left: trying for more is pointless.
    bool bSystemLimit = false;

    // A move out of a folder, waiting to see whether it lands in the tree.
    bool bMoveFrom = false;
    // inotify gives both halves of one move the same cookie.
    uint32_t nMoveCookie = 0;
    std::string strMoveRel;
    bool bMoveIsDir = false;
    Clock::time_point tMoveSeen;

    // Closing the inotify descriptor also ends all of its watches, so they need not be removed one
    // by one.
    ~WatchSet() {
        if (fd >= 0)
            ::close(fd);
    }
    std::string Full(const std::string& rel) const {
        return rel.empty() ? strRoot : strPrefix + rel;
    }
};

// The character after the prefix must be a slash or the end: "a" and "a/b" are under "a", "ab" is
// not.
bool IsUnder(const std::string& rel, const std::string& folder) {
    return rel.size() >= folder.size() && rel.compare(0, folder.size(), folder) == 0 &&
           (rel.size() == folder.size() || rel[folder.size()] == '/');
}

} // namespace

struct FolderChangeWatcher::Impl : std::enable_shared_from_this<FolderChangeWatcher::Impl> {
    explicit Impl(Poster post) : fnPost(std::move(post)) {}

    Poster fnPost;
    int nWakeFd = -1;
    std::thread worker;

    // UI thread only.
    struct LastWatch {
        uint64_t nId = 0;
        std::string strRoot;
        uint32_t filter = 0;
        FolderChangeHandler* pHandler = nullptr;
        bool bSubtree = false;
    } last;
    // Ids start at 1, so 0 can stand for no watch in nActiveId and nHeldId.
    uint64_t nNextId = 0;
    FolderChangeHandler* pActiveHandler = nullptr;

    // Shared with the worker, under `mutex`. The active set's changes go to
    // `arrPending` for the UI thread; a stopped set's are kept in `arrHeld` in
    // case it is taken up again.
    mutable std::mutex mutex;
    // This and nHeldId are changed by the UI thread alone, which may therefore read them without
    // the lock; the worker reads them under it.
    uint64_t nActiveId = 0;
    uint64_t nHeldId = 0;
    std::vector<Change> arrPending;
    std::vector<Change> arrHeld;
    // True while a Drain is on its way, so that many flushes cause one post.
    bool bDrainPosted = false;
    std::deque<StartCommand> queueStart;
    std::vector<uint64_t> arrTeardown;
    bool bQuit = false;
    size_t nBudget = DefaultBudget();
    FolderWatchStatus status;

    // Worker thread only.
    std::unique_ptr<WatchSet> pSet;
    std::vector<Change> arrBatch;

    // An eventfd adds up what is written: several wakes before the worker's next read count as
    // one, and the worker then takes all waiting commands together.
    void Wake() const {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(nWakeFd, &one, sizeof one);
    }

    // UI thread.
    void Drain();
    void Deliver(const Change& change);
    void Teardown(uint64_t nId);

    // Worker thread.
    void Run();
    void TakeCommands();
    void Adopt(const StartCommand& start);
    void ReadEvents();
    void HandleEvent(const inotify_event& event);
    void ResolveMoveFrom();
    void AddFolder(const std::string& rel, bool bFresh);
    void RemoveFolders(const std::string& rel);
    bool RenameFolders(const std::string& oldRel, const std::string& newRel);
    void WalkStep();
    void Emit(FolderChangeKind kind, const std::string& rel, const std::string& newRel = {});
    void Flush();
    void PublishStatus();
};

FolderChangeWatcher::FolderChangeWatcher(Poster post)
    : m_pImpl(std::make_shared<Impl>(std::move(post))) {
    // Has to exist before the thread starts, as the thread polls it at once.
    m_pImpl->nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A bare pointer is enough, since the destructor joins the thread before it lets go of the
    // Impl. A shared one would keep the Impl alive from its own thread.
    m_pImpl->worker = std::thread([pImpl = m_pImpl.get()] { pImpl->Run(); });
}

FolderChangeWatcher::~FolderChangeWatcher() {
    {
        std::lock_guard lock(m_pImpl->mutex);
        m_pImpl->bQuit = true;
        m_pImpl->nActiveId = m_pImpl->nHeldId = 0;
    }
    m_pImpl->Wake();
    m_pImpl->worker.join();
    // Starts the worker did not get to still own their descriptors. The queue can be read without
    // the lock now that the thread has ended.
    for (const StartCommand& start : m_pImpl->queueStart)
        ::close(start.fd);
    if (m_pImpl->nWakeFd >= 0)
        ::close(m_pImpl->nWakeFd);
}

int FolderChangeWatcher::StartWatch(const std::string& folder, uint32_t notifyFilter,
                                    FolderChangeHandler* pHandler, bool bWatchSubtree) {
    Impl& impl = *m_pImpl;
    bool bSameWatch = impl.last.nId != 0 && impl.last.strRoot == folder &&
                      impl.last.filter == notifyFilter && impl.last.pHandler == pHandler &&
                      impl.last.bSubtree == bWatchSubtree;
    // Replacing a watch with the very same one changes nothing.
    if (bSameWatch && impl.nActiveId == impl.last.nId)
        return 0;
    // The same watch was stopped a moment ago and its tree still stands: make it active again
    // instead of walking anew.
    if (bSameWatch && impl.nHeldId == impl.last.nId) {
        bool bPost = false;
        {
            std::lock_guard lock(impl.mutex);
            impl.nActiveId = impl.nHeldId;
            impl.nHeldId = 0;
            // Pending changes from before the stop are older than the held ones, so the held ones
            // go behind them. Both carry the same set id and are delivered once it is active
            // again.
            impl.arrPending.insert(impl.arrPending.end(), impl.arrHeld.begin(), impl.arrHeld.end());
            impl.arrHeld.clear();
            impl.status.bWatching = true;
            bPost = !impl.arrPending.empty() && !impl.bDrainPosted;
            impl.bDrainPosted |= bPost;
        }
        impl.pActiveHandler = pHandler;
        if (bPost)
            impl.fnPost([weak = impl.weak_from_this()] {
                if (auto pImpl = weak.lock())
                    pImpl->Drain();
            });
        return 0;
    }

    if (impl.last.nId != 0)
        impl.Teardown(impl.last.nId);
    // Cleared before anything can fail, so a failed start leaves no watch behind and the next call
    // is not taken for a repeat.
    impl.last = {};
    impl.pActiveHandler = nullptr;

    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return errno;
    // Done here and not on the worker, so the caller gets the error at once, and changes in the
    // root are queued by the kernel from now on.
    int nRootWd = ::inotify_add_watch(fd, folder.c_str(), WatchMask(notifyFilter));
    struct stat st {};
    if (nRootWd < 0 || ::stat(folder.c_str(), &st) != 0) {
        // Saved first, because close may change errno.
        int error = errno;
        ::close(fd);
        return error;
    }

    uint64_t nId = ++impl.nNextId;
    impl.last = {nId, folder, notifyFilter, pHandler, bWatchSubtree};
    impl.pActiveHandler = pHandler;
    {
        std::lock_guard lock(impl.mutex);
        impl.nActiveId = nId;
        // The budget is copied into the command: a later SetFolderBudget applies to the next new
        // watch, not to this one.
        impl.queueStart.push_back(
            {nId, fd, nRootWd, folder, notifyFilter, bWatchSubtree, impl.nBudget, st.st_dev});
        impl.status = {};
        impl.status.bWatching = true;
        impl.status.bSettingUp = bWatchSubtree;
        impl.status.nFolders = 1;
    }
    impl.Wake();
    return 0;
}

// Stops delivery at once but only holds the tree. The worker goes on reading events and puts them
// in arrHeld, so a StartWatch with the same arguments before the posted task runs loses nothing.
void FolderChangeWatcher::StopAllWatches() {
    Impl& impl = *m_pImpl;
    uint64_t nId = 0;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.nActiveId == 0)
            return;
        nId = impl.nHeldId = impl.nActiveId;
        impl.nActiveId = 0;
        impl.arrHeld.clear();
        impl.status.bWatching = false;
    }
    impl.pActiveHandler = nullptr;
    // Not taken up again within this turn: let the tree go.
    impl.fnPost([weak = impl.weak_from_this(), nId] {
        auto pImpl = weak.lock();
        // A resumed or replaced watch is no longer held under this id, so the task then does
        // nothing.
        if (pImpl && pImpl->nHeldId == nId)
            pImpl->Teardown(nId);
    });
}

void FolderChangeWatcher::SetFolderBudget(size_t nFolders) {
    std::lock_guard lock(m_pImpl->mutex);
    // The root counts as one, so a budget of 1 watches the root alone.
    m_pImpl->nBudget = std::max<size_t>(nFolders, 1);
}

size_t FolderChangeWatcher::GetFolderBudget() const {
    std::lock_guard lock(m_pImpl->mutex);
    return m_pImpl->nBudget;
}

FolderWatchStatus FolderChangeWatcher::GetStatus() const {
    std::lock_guard lock(m_pImpl->mutex);
    return m_pImpl->status;
}

// ---- UI thread

void FolderChangeWatcher::Impl::Teardown(uint64_t nId) {
    {
        std::lock_guard lock(mutex);
        if (nActiveId == nId)
            nActiveId = 0;
        if (nHeldId == nId) {
            nHeldId = 0;
            arrHeld.clear();
        }
        // The worker owns the WatchSet, so it is only told the id here and frees the set itself in
        // TakeCommands.
        arrTeardown.push_back(nId);
        status = {};
    }
    if (last.nId == nId) {
        last = {};
        pActiveHandler = nullptr;
    }
    Wake();
}

void FolderChangeWatcher::Impl::Drain() {
    std::vector<Change> batch;
    {
        std::lock_guard lock(mutex);
        // The lock covers only the swap: handlers run without it and may call StartWatch or
        // StopAllWatches, which take it. The flag falls under the same lock, so a change arriving
        // after the swap posts a new Drain.
        batch.swap(arrPending);
        bDrainPosted = false;
    }
    for (const Change& change : batch) {
        // A callback may stop or move the watch: the rest of an old batch is dropped.
        if (change.nSetId != nActiveId || !pActiveHandler)
            continue;
        Deliver(change);
    }
}

void FolderChangeWatcher::Impl::Deliver(const Change& change) {
    FolderChangeHandler* pHandler = pActiveHandler;
    if (change.bOverflow) {
        // Changes were lost, so there is no path to name; the handler gets the root and EOVERFLOW.
        pHandler->OnReadError(EOVERFLOW, last.strRoot);
        return;
    }
    pHandler->Deliver(change.kind, change.strPath, change.strNewPath);
}

// ---- worker thread

void FolderChangeWatcher::Impl::Run() {
    while (true) {
        // poll skips a negative descriptor, so without a set only the wake-up counts.
        pollfd fds[2] = {{nWakeFd, POLLIN, 0}, {pSet ? pSet->fd : -1, POLLIN, 0}};
        // Sleeps without limit when idle, does not wait while folders are left to list, and waits
        // kMovePairMs while half a move is open.
        int nTimeout = -1;
        if (pSet && !pSet->queueWalk.empty())
            nTimeout = 0;
        else if (pSet && pSet->bMoveFrom)
            nTimeout = kMovePairMs;
        int nReady = ::poll(fds, 2, nTimeout);
        if (nReady < 0 && errno != EINTR)
            nReady = 0;

        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(nWakeFd, &count, sizeof count);
            {
                std::lock_guard lock(mutex);
                if (bQuit)
                    break;
            }
            Flush();
            TakeCommands();
            continue; // the set may have changed under the poll
        }
        if (!pSet)
            continue;
        // Waiting events are read before a move is given up, as its second half may be among them.
        if (fds[1].revents & POLLIN)
            ReadEvents();
        else if (pSet->bMoveFrom &&
                 Clock::now() - pSet->tMoveSeen >= std::chrono::milliseconds(kMovePairMs))
            ResolveMoveFrom();
        if (!pSet->queueWalk.empty())
            WalkStep();
        Flush();
    }
    pSet.reset();
}

void FolderChangeWatcher::Impl::TakeCommands() {
    std::deque<StartCommand> starts;
    std::vector<uint64_t> teardowns;
    {
        std::lock_guard lock(mutex);
        starts.swap(queueStart);
        teardowns.swap(arrTeardown);
    }
    // Matched by id, so a late teardown of an old set cannot hit its successor.
    for (uint64_t nId : teardowns) {
        if (pSet && pSet->nId == nId)
            pSet.reset();
    }
    // Only the newest start counts, any older one was replaced already; and
    // not even that one when it was let go before it was taken up here.
    while (!starts.empty() &&
           (starts.size() > 1 || std::find(teardowns.begin(), teardowns.end(),
                                           starts.front().nSetId) != teardowns.end())) {
        ::close(starts.front().fd);
        starts.pop_front();
    }
    if (!starts.empty())
        Adopt(starts.front());
}

// Replacing pSet destroys the old set and with it its descriptor. The root's watch exists already,
// so it is entered under the empty path, and for a tree the root is queued as the first folder to
// list.
void FolderChangeWatcher::Impl::Adopt(const StartCommand& start) {
    pSet = std::make_unique<WatchSet>();
    WatchSet& set = *pSet;
    set.nId = start.nSetId;
    set.fd = start.fd;
    set.strRoot = start.strRoot;
    set.strPrefix = start.strRoot.ends_with('/') ? start.strRoot : start.strRoot + "/";
    set.filter = start.filter;
    set.bSubtree = start.bSubtree;
    set.nBudget = start.nBudget;
    set.rootDevice = start.rootDevice;
    set.mapFolders.emplace(start.nRootWd, std::string());
    if (set.bSubtree)
        set.queueWalk.push_back({std::string(), false});
    PublishStatus();
}

void FolderChangeWatcher::Impl::ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    // A few reads at a time, so that commands and the set-up go on in a storm.
    for (int nRead = 0; nRead < 8 && pSet; ++nRead) {
        ssize_t n = ::read(pSet->fd, buffer, sizeof buffer);
        // The descriptor does not block: an empty queue gives -1 and ends the loop.
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + offset);
            HandleEvent(*pEvent);
            // The name follows the fixed part, and len includes its padding, so this lands on the
            // next event.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
}

void FolderChangeWatcher::Impl::HandleEvent(const inotify_event& event) {
    WatchSet& set = *pSet;
    // Comes before the lookup by watch descriptor, because this event has -1 there.
    if (event.mask & IN_Q_OVERFLOW) {
        Change overflow;
        overflow.nSetId = set.nId;
        overflow.bOverflow = true;
        arrBatch.push_back(std::move(overflow));
        return;
    }
    // Settled first: a move out of the tree takes the watches of what moved.
    if (set.bMoveFrom && !((event.mask & IN_MOVED_TO) && event.cookie == set.nMoveCookie))
        ResolveMoveFrom();
    // Events queued before a watch was dropped can still arrive; their descriptor is no longer
    // known and they are passed over.
    auto found = set.mapFolders.find(event.wd);
    if (found == set.mapFolders.end())
        return;
    // The kernel has ended this watch, for example because the folder was deleted. The entry must
    // go, or it would go on counting against the budget.
    if (event.mask & IN_IGNORED) {
        set.mapFolders.erase(found);
        return;
    }
    if (event.len == 0 || event.name[0] == '\0')
        return; // about the watched folder itself
    const std::string& folder = found->second;
    std::string rel = folder.empty() ? std::string(event.name) : folder + "/" + event.name;
    bool bDir = event.mask & IN_ISDIR;
    uint32_t nameBit = bDir ? kNotifyChangeDirName : kNotifyChangeFileName;

    if (event.mask & IN_CREATE) {
        // Done whatever the filter says, or changes deeper down would be missed. Fresh, because
        // files may have been put in before this watch began.
        if (bDir && set.bSubtree)
            AddFolder(rel, true);
        if (set.filter & nameBit)
            Emit(FolderChangeKind::Added, rel);
    } else if (event.mask & IN_DELETE) {
        if (set.filter & nameBit)
            Emit(FolderChangeKind::Removed, rel);
    } else if (event.mask & IN_MOVED_FROM) {
        // Nothing is reported yet. If the other half follows with the same cookie, "a/x" and "b/x"
        // become one NameChanged; otherwise ResolveMoveFrom reports a removal.
        set.bMoveFrom = true;
        set.nMoveCookie = event.cookie;
        set.strMoveRel = rel;
        set.bMoveIsDir = bDir;
        set.tMoveSeen = Clock::now();
    } else if (event.mask & IN_MOVED_TO) {
        // Still set here means the cookies match, since any other open move was settled above.
        if (set.bMoveFrom) {
            set.bMoveFrom = false;
            std::string oldRel = std::move(set.strMoveRel);
            // A folder that was left unwatched is taken up at its new place.
            if (bDir && !RenameFolders(oldRel, rel) && set.bSubtree)
                AddFolder(rel, false);
            if (set.filter & nameBit)
                Emit(FolderChangeKind::NameChanged, oldRel, rel);
        } else {
            // Came from outside the tree, or its first half was settled already. Not fresh: only
            // the folder is reported as added, not the files it brought along.
            if (bDir && set.bSubtree)
                AddFolder(rel, false);
            if (set.filter & nameBit)
                Emit(FolderChangeKind::Added, rel);
        }
    } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        if (!bDir && (set.filter & kNotifyChangeLastWrite))
            Emit(FolderChangeKind::Modified, rel);
    } else if (event.mask & IN_ATTRIB) {
        if (set.filter & kNotifyChangeLastWrite)
            Emit(FolderChangeKind::Modified, rel);
    }
}

// Ends an open move as a removal, either because another event came first or because the wait ran
// out. Should the second half still come later, it is reported as an addition.
void FolderChangeWatcher::Impl::ResolveMoveFrom() {
    WatchSet& set = *pSet;
    if (!set.bMoveFrom)
        return;
    set.bMoveFrom = false;
    std::string rel = std::move(set.strMoveRel);
    // Moved out of the tree: its folders are no longer ours to watch.
    if (set.bMoveIsDir)
        RemoveFolders(rel);
    if (set.filter & (set.bMoveIsDir ? kNotifyChangeDirName : kNotifyChangeFileName))
        Emit(FolderChangeKind::Removed, rel);
}

void FolderChangeWatcher::Impl::AddFolder(const std::string& rel, bool bFresh) {
    WatchSet& set = *pSet;
    // The map includes the root, so its size is the number of folders now watched.
    if (set.bSystemLimit || set.mapFolders.size() >= set.nBudget) {
        set.bLimitReached = true;
        return;
    }
    int wd =
        ::inotify_add_watch(set.fd, set.Full(rel).c_str(), WatchMask(set.filter) | IN_DONT_FOLLOW);
    // Other errors, such as a folder that is gone again, concern this folder alone and do not
    // count as the limit.
    if (wd < 0) {
        if (errno == ENOSPC)
            set.bSystemLimit = set.bLimitReached = true;
        return;
    }
    auto [it, bNew] = set.mapFolders.try_emplace(wd, rel);
    if (!bNew) {
        // inotify returns the same descriptor for a folder it already watches, as when both an
        // event and the walk find it. The path is brought up to date and the folder is not queued
        // a second time.
        it->second = rel;
        return;
    }
    // Fresh folders go to the front, so that their files are reported before the rest of the
    // set-up goes on.
    if (bFresh)
        set.queueWalk.push_front({rel, true});
    else
        set.queueWalk.push_back({rel, false});
}

void FolderChangeWatcher::Impl::RemoveFolders(const std::string& rel) {
    WatchSet& set = *pSet;
    for (auto it = set.mapFolders.begin(); it != set.mapFolders.end();) {
        if (!it->second.empty() && IsUnder(it->second, rel)) {
            ::inotify_rm_watch(set.fd, it->first);
            it = set.mapFolders.erase(it);
        } else {
            ++it;
        }
    }
    // Folders still waiting to be listed have left the tree too.
    std::erase_if(set.queueWalk, [&](const WalkItem& item) { return IsUnder(item.strRel, rel); });
}

// True when the folder itself was watched.
bool FolderChangeWatcher::Impl::RenameFolders(const std::string& oldRel,
                                              const std::string& newRel) {
    WatchSet& set = *pSet;
    bool bFound = false;
    auto rename = [&](std::string& path) {
        if (path.empty() || !IsUnder(path, oldRel))
            return false;
        bool bItself = path.size() == oldRel.size();
        // The watches outlive the move, so only the paths change. From "a" to "b", "a/x" becomes
        // "b/x" while "ab" stays.
        path = newRel + path.substr(oldRel.size());
        return bItself;
    };
    for (auto& [wd, path] : set.mapFolders)
        bFound |= rename(path);
    // Otherwise the walk would look for these folders at their old place.
    for (WalkItem& item : set.queueWalk)
        rename(item.strRel);
    return bFound;
}

void FolderChangeWatcher::Impl::WalkStep() {
    WatchSet& set = *pSet;
    for (int nStep = 0; nStep < kWalkStep && !set.queueWalk.empty(); ++nStep) {
        WalkItem item = std::move(set.queueWalk.front());
        set.queueWalk.pop_front();
        // Listing a folder that is not fresh serves only to find more folders to watch, which is
        // pointless at the limit. A fresh one still has files to report.
        if (set.bLimitReached && !item.bFresh)
            continue;
        // The watched folder may be reached through a link; nothing below it is.
        int nFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (item.strRel.empty() ? 0 : O_NOFOLLOW);
        int dirFd = ::open(set.Full(item.strRel).c_str(), nFlags);
        if (dirFd < 0)
            continue;
        DIR* pDir = ::fdopendir(dirFd);
        if (!pDir) {
            ::close(dirFd);
            continue;
        }
        while (const dirent* pEntry = ::readdir(pDir)) {
            const char* pszName = pEntry->d_name;
            if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
                continue;
            bool bDir = pEntry->d_type == DT_DIR;
            struct stat st {};
            // Folders are looked at as well, for their device number. Some file systems leave the
            // type unknown, and then only this tells a folder from a file.
            if (pEntry->d_type == DT_DIR || pEntry->d_type == DT_UNKNOWN) {
                if (::fstatat(dirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                bDir = S_ISDIR(st.st_mode);
            }
            std::string rel =
                item.strRel.empty() ? std::string(pszName) : item.strRel + "/" + pszName;
            if (bDir) {
                // Stays on the root's file system: what is mounted below it is not watched.
                if (st.st_dev == set.rootDevice)
                    AddFolder(rel, item.bFresh);
            } else if (item.bFresh && (set.filter & kNotifyChangeFileName)) {
                // Written before its folder's watch began (mkdir -p, then a file).
                Emit(FolderChangeKind::Added, rel);
            }
        }
        ::closedir(pDir);
    }
    // Emptied at once, so that the set-up ends here instead of stepping through items it would
    // skip.
    if (set.bLimitReached)
        std::erase_if(set.queueWalk, [](const WalkItem& item) { return !item.bFresh; });
    PublishStatus();
}

void FolderChangeWatcher::Impl::Emit(FolderChangeKind kind, const std::string& rel,
                                     const std::string& newRel) {
    Change change;
    change.nSetId = pSet->nId;
    change.kind = kind;
    change.strPath = pSet->Full(rel);
    if (kind == FolderChangeKind::NameChanged)
        change.strNewPath = pSet->Full(newRel);
    // Only neighbours are compared, which keeps the order. Many writes to one file in a row become
    // one Modified.
    if (!arrBatch.empty() && arrBatch.back().SameAs(change))
        return;
    arrBatch.push_back(std::move(change));
}

void FolderChangeWatcher::Impl::Flush() {
    if (arrBatch.empty())
        return;
    bool bPost = false;
    {
        std::lock_guard lock(mutex);
        std::vector<Change>* pTarget = nullptr;
        // A batch is flushed before the set can change, so its first id holds for all of it. When
        // that set is neither active nor held, the batch is dropped.
        if (arrBatch.front().nSetId == nActiveId)
            pTarget = &arrPending;
        else if (arrBatch.front().nSetId == nHeldId)
            pTarget = &arrHeld;
        if (pTarget) {
            for (Change& change : arrBatch) {
                // Compares with the end of the list too, so repeats fold across batches.
                if (!pTarget->empty() && pTarget->back().SameAs(change))
                    continue;
                if (pTarget->size() >= kMaxQueuedChanges) {
                    // One overflow mark goes in above the limit, so the list ends at 100001
                    // entries at most; what follows is dropped until the list is taken.
                    if (!pTarget->back().bOverflow) {
                        Change overflow;
                        overflow.nSetId = change.nSetId;
                        overflow.bOverflow = true;
                        pTarget->push_back(std::move(overflow));
                    }
                    continue;
                }
                pTarget->push_back(std::move(change));
            }
        }
        // Held changes post nothing; StartWatch does so if the watch is resumed.
        if (pTarget == &arrPending && !bDrainPosted) {
            bDrainPosted = true;
            bPost = true;
        }
    }
    arrBatch.clear();
    if (bPost)
        fnPost([weak = weak_from_this()] {
            if (auto pImpl = weak.lock())
                pImpl->Drain();
        });
}

void FolderChangeWatcher::Impl::PublishStatus() {
    std::lock_guard lock(mutex);
    // The worker may still be on a set the UI thread has let go; its numbers must not replace the
    // status of the newer one.
    if (!pSet || (pSet->nId != nActiveId && pSet->nId != nHeldId))
        return;
    status.bSettingUp = !pSet->queueWalk.empty();
    status.nFolders = pSet->mapFolders.size();
    status.bLimitReached = pSet->bLimitReached;
}
