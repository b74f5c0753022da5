#include "platform/desktop/FolderChangeWatcher.h"

// The system's own tree watch: one ReadDirectoryChangesW on the folder covers
// every folder below it, so there is no set-up walk and no budget to keep.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/WideText.h"

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What one read can hold; past it the system reports an overflow.
constexpr DWORD kBufferBytes = 64 * 1024;

struct Change {
    FolderChangeKind kind = FolderChangeKind::Modified;
    // Changes were lost, or the watch broke: 0 for an ordinary change.
    DWORD nError = 0;
    bool bLost = false;
    std::string strPath;
    std::string strNewPath;
};

// One watched folder tree: its handle, the read in flight, the thread that
// waits for it, and the changes not yet handed to the handler.
struct Watch {
    std::string strFolder;
    std::string strPrefix; // the folder and one backslash
    uint32_t filter = 0;
    FolderChangeHandler* pHandler = nullptr;
    bool bSubtree = false;

    HANDLE hFolder = INVALID_HANDLE_VALUE;
    HANDLE hRead = nullptr; // the read's event
    HANDLE hStop = nullptr;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));
    std::thread reader;

    std::mutex mutex;
    std::deque<Change> queue;
    bool bDrainPosted = false;

    // UI thread only: whether changes may reach the handler.
    bool bActive = false;

    // UI thread. The reader holds no reference of its own, so the watch
    // never ends on the reader's thread.
    void Close() {
        bActive = false;
        if (reader.joinable()) {
            ::SetEvent(hStop);
            reader.join();
        }
    }

    ~Watch() {
        Close();
        if (hFolder != INVALID_HANDLE_VALUE)
            ::CloseHandle(hFolder);
        if (hRead)
            ::CloseHandle(hRead);
        if (hStop)
            ::CloseHandle(hStop);
    }

    bool Read() {
        ::ResetEvent(hRead);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = hRead;
        return ::ReadDirectoryChangesW(hFolder, buffer.data(), kBufferBytes, bSubtree, filter,
                                       nullptr, &overlapped, nullptr);
    }

    std::string FullPath(const FILE_NOTIFY_INFORMATION& record) const {
        return strPrefix + WideToUtf8(record.FileName, record.FileNameLength / sizeof(wchar_t));
    }

    // Turns one read's records into changes; a rename's two halves become one.
    void Collect(DWORD nBytes, std::vector<Change>& changes) const {
        if (nBytes == 0) {
            changes.push_back({FolderChangeKind::Modified, ERROR_NOTIFY_ENUM_DIR, true, {}, {}});
            return;
        }
        const char* pBytes = reinterpret_cast<const char*>(buffer.data());
        std::string strOldName;
        bool bOldName = false;
        for (DWORD offset = 0;;) {
            const auto& record = *reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(pBytes + offset);
            std::string path = FullPath(record);
            switch (record.Action) {
            case FILE_ACTION_ADDED:
                changes.push_back({FolderChangeKind::Added, 0, false, path, {}});
                break;
            case FILE_ACTION_REMOVED:
                changes.push_back({FolderChangeKind::Removed, 0, false, path, {}});
                break;
            case FILE_ACTION_MODIFIED:
                changes.push_back({FolderChangeKind::Modified, 0, false, path, {}});
                break;
            case FILE_ACTION_RENAMED_OLD_NAME:
                if (bOldName) // its new name went outside the tree
                    changes.push_back({FolderChangeKind::Removed, 0, false, strOldName, {}});
                strOldName = path;
                bOldName = true;
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                if (bOldName)
                    changes.push_back({FolderChangeKind::NameChanged, 0, false, strOldName, path});
                else
                    changes.push_back({FolderChangeKind::Added, 0, false, path, {}});
                bOldName = false;
                break;
            default:
                break;
            }
            if (record.NextEntryOffset == 0)
                break;
            offset += record.NextEntryOffset;
        }
        if (bOldName)
            changes.push_back({FolderChangeKind::Removed, 0, false, strOldName, {}});
    }
};

} // namespace

struct FolderChangeWatcher::Impl : std::enable_shared_from_this<FolderChangeWatcher::Impl> {
    Poster post;
    size_t nBudget = 1;
    std::shared_ptr<Watch> pCurrent;
    // Stopped in this turn of the event loop: StartWatch may take it up again.
    std::shared_ptr<Watch> pStopped;

    // Reader thread: queues the changes and has them drained on the UI thread.
    void Queue(Watch& watch, const std::weak_ptr<Watch>& weakWatch, std::vector<Change>& changes) {
        bool bPost = false;
        {
            std::lock_guard<std::mutex> lock(watch.mutex);
            for (Change& change : changes)
                watch.queue.push_back(std::move(change));
            bPost = !watch.bDrainPosted;
            watch.bDrainPosted = true;
        }
        if (bPost)
            PostDrain(weakWatch);
    }

    void PostDrain(const std::weak_ptr<Watch>& weakWatch) {
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        post([weakSelf, weakWatch] {
            auto pSelf = weakSelf.lock();
            auto pWatch = weakWatch.lock();
            if (pSelf && pWatch)
                pSelf->Drain(pWatch);
        });
    }

    // UI thread: hands the queued changes over one at a time, as long as the
    // watch stays active (a callback may stop it, or take it up again).
    void Drain(const std::shared_ptr<Watch>& pWatch) {
        {
            std::lock_guard<std::mutex> lock(pWatch->mutex);
            pWatch->bDrainPosted = false;
        }
        for (;;) {
            if (!pWatch->bActive)
                return; // kept for a watch taken up again; dropped with it otherwise
            Change change;
            {
                std::lock_guard<std::mutex> lock(pWatch->mutex);
                if (pWatch->queue.empty())
                    return;
                change = std::move(pWatch->queue.front());
                pWatch->queue.pop_front();
            }
            Deliver(*pWatch, change);
        }
    }

    static void Deliver(const Watch& watch, const Change& change) {
        FolderChangeHandler* pHandler = watch.pHandler;
        if (change.bLost) {
            pHandler->OnReadError(static_cast<int>(change.nError), watch.strFolder);
            return;
        }
        pHandler->Deliver(change.kind, change.strPath, change.strNewPath);
    }

    void RunReader(Watch& watch, const std::weak_ptr<Watch>& weakWatch) {
        for (;;) {
            HANDLE handles[2] = {watch.hRead, watch.hStop};
            DWORD nWoken = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            DWORD nBytes = 0;
            if (nWoken != WAIT_OBJECT_0) {
                ::CancelIoEx(watch.hFolder, &watch.overlapped);
                ::GetOverlappedResult(watch.hFolder, &watch.overlapped, &nBytes, TRUE);
                return;
            }
            std::vector<Change> changes;
            if (!::GetOverlappedResult(watch.hFolder, &watch.overlapped, &nBytes, FALSE)) {
                DWORD nError = ::GetLastError();
                changes.push_back({FolderChangeKind::Modified, nError, true, {}, {}});
                if (nError != ERROR_NOTIFY_ENUM_DIR) {
                    // The folder went, or can no longer be watched.
                    Queue(watch, weakWatch, changes);
                    return;
                }
            } else {
                watch.Collect(nBytes, changes);
            }
            // The next read goes in before the changes are handed on, so that
            // nothing that happens meanwhile is missed.
            bool bReading = watch.Read();
            Queue(watch, weakWatch, changes);
            if (!bReading)
                return;
        }
    }

    // The stopped watch, unless it has been taken up again by now.
    void CloseStopped(const std::shared_ptr<Watch>& pWatch) {
        if (pStopped == pWatch)
            Drop(pStopped);
    }

    static void Drop(std::shared_ptr<Watch>& pWatch) {
        if (pWatch)
            pWatch->Close();
        pWatch.reset();
    }
};

FolderChangeWatcher::FolderChangeWatcher(Poster post) : m_pImpl(std::make_shared<Impl>()) {
    m_pImpl->post = std::move(post);
}

FolderChangeWatcher::~FolderChangeWatcher() {
    Impl::Drop(m_pImpl->pCurrent);
    Impl::Drop(m_pImpl->pStopped);
}

int FolderChangeWatcher::StartWatch(const std::string& folder, uint32_t notifyFilter,
                                    FolderChangeHandler* pHandler, bool bWatchSubtree) {
    Impl& impl = *m_pImpl;
    if (std::shared_ptr<Watch> pStopped = impl.pStopped;
        pStopped && !impl.pCurrent && pStopped->strFolder == folder &&
        pStopped->filter == notifyFilter && pStopped->pHandler == pHandler &&
        pStopped->bSubtree == bWatchSubtree) {
        // The same watch again right after it was stopped: nothing is lost.
        impl.pStopped.reset();
        impl.pCurrent = pStopped;
        pStopped->bActive = true;
        bool bQueued;
        {
            std::lock_guard<std::mutex> lock(pStopped->mutex);
            bQueued = !pStopped->queue.empty() && !pStopped->bDrainPosted;
            pStopped->bDrainPosted = pStopped->bDrainPosted || bQueued;
        }
        if (bQueued)
            impl.PostDrain(pStopped);
        return 0;
    }
    Impl::Drop(impl.pCurrent);
    Impl::Drop(impl.pStopped);
    if (!pHandler || folder.empty())
        return ERROR_INVALID_PARAMETER;

    std::wstring wide;
    if (!Utf8ToWide(folder, wide))
        return ERROR_INVALID_NAME;
    auto pWatch = std::make_shared<Watch>();
    pWatch->strFolder = folder;
    pWatch->strPrefix = folder.back() == '\\' ? folder : folder + "\\";
    pWatch->filter = notifyFilter;
    pWatch->pHandler = pHandler;
    pWatch->bSubtree = bWatchSubtree;
    pWatch->hFolder = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (pWatch->hFolder == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    pWatch->hRead = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pWatch->hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pWatch->hRead || !pWatch->hStop)
        return static_cast<int>(::GetLastError());
    // The first read goes in here: from now on the tree is watched.
    if (!pWatch->Read())
        return static_cast<int>(::GetLastError());
    std::weak_ptr<Watch> weakWatch = pWatch;
    pWatch->reader = std::thread(
        [pImpl = m_pImpl.get(), pRaw = pWatch.get(), weakWatch] { pImpl->RunReader(*pRaw, weakWatch); });
    pWatch->bActive = true;
    impl.pCurrent = pWatch;
    return 0;
}

void FolderChangeWatcher::StopAllWatches() {
    Impl& impl = *m_pImpl;
    if (!impl.pCurrent)
        return;
    impl.pCurrent->bActive = false;
    Impl::Drop(impl.pStopped);
    impl.pStopped = std::move(impl.pCurrent);
    impl.pCurrent.reset();
    std::weak_ptr<Impl> weakSelf = impl.weak_from_this();
    std::weak_ptr<Watch> weakWatch = impl.pStopped;
    impl.post([weakSelf, weakWatch] {
        auto pSelf = weakSelf.lock();
        auto pWatch = weakWatch.lock();
        if (pSelf && pWatch)
            pSelf->CloseStopped(pWatch);
    });
}

void FolderChangeWatcher::SetFolderBudget(size_t nFolders) {
    // One handle watches the whole tree here; the budget is only kept.
    m_pImpl->nBudget = nFolders;
}

size_t FolderChangeWatcher::GetFolderBudget() const {
    return m_pImpl->nBudget;
}

FolderWatchStatus FolderChangeWatcher::GetStatus() const {
    FolderWatchStatus status;
    status.bWatching = m_pImpl->pCurrent != nullptr;
    status.nFolders = status.bWatching ? 1 : 0;
    return status;
}
