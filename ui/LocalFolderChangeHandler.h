#pragma once

#include "platform/desktop/FolderChangeWatcher.h"

#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>

// The watcher of the local list: one for the process, delivering on the UI
// thread. Made on first use, once the toolkit is up.
FolderChangeWatcher& GetLocalFolderWatcher();

// What the local list watches: the shown folder's tree, the names of its files
// and folders, and last writes. A folder made is a row of the list as a file is.
inline constexpr uint32_t kLocalNotifyFilter =
    kNotifyChangeFileName | kNotifyChangeDirName | kNotifyChangeLastWrite;

// Follows the folder a list shows on disk: it moves the process's watch to
// each folder shown and turns the changes into reads of it. A change anywhere
// in the watched tree reads the followed folder again (its entries' sizes and
// dates may have moved), never another: the list changes folder only when the
// user asks. Changes that arrive together give one read, and while changes
// keep coming the folder is read at most once per kMinReadGap.
class CLocalFolderChangeHandler : public FolderChangeHandler {
public:
    static constexpr std::chrono::milliseconds kMinReadGap{100};

    // `fnReadFolder` reads the followed folder again, as the list shows it.
    explicit CLocalFolderChangeHandler(std::function<void(const std::string&)> fnReadFolder);
    // No change reaches the handler once it is gone.
    ~CLocalFolderChangeHandler() override;

    // Watches the folder's tree in place of any watch before.
    void Follow(const std::string& strFolder);
    const std::string& GetFollowed() const { return m_strFolder; }

    void OnAdded(const std::string& path) override;
    void OnRemoved(const std::string& path) override;
    void OnNameChanged(const std::string& oldPath, const std::string& newPath) override;
    void OnModified(const std::string& path) override;
    // Changes were lost: the watched folder is read again.
    void OnReadError(int error, const std::string& folder) override;

    // Told the path of each file made, renamed to or written in the tree;
    // folders are not files to upload.
    std::function<void(const std::string&)> m_fnFileChanged;

private:
    void FileChanged(const std::string& path);
    void RequestRead();
    void ReadPending();

    std::function<void(const std::string&)> m_fnReadFolder;
    std::string m_strFolder;
    bool m_bFollowing = false;
    bool m_bPending = false;
    wxTimer m_timer;
    std::chrono::steady_clock::time_point m_tLastRead{};
};
