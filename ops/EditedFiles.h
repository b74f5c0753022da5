#pragma once

#include "ops/RemoteFolder.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What became of an edit's last save, for the window and the quit question.
enum class EditState {
    Opened,    // the file as read, nothing saved with other bytes yet
    Changed,   // saved with other bytes, not uploaded (waiting, or the user said no)
    Uploading, // a run is checking the site's copy and uploading it
    Uploaded,  // the last change went up, proven
    Failed,    // the last change did not go up
    Unknown    // the last change went out, and nothing proves what the site kept
};

// One remote file being edited in a private local copy.
struct EditedFile {
    int nId = 0;
    CRemoteFolder folder;
    std::string strName;       // the service's bytes, as listed
    std::string strFolderPath; // the edit's own private folder (UTF-8)
    std::string strLocalPath;  // the copy the editor has, in that folder, under the file's name
    // The bytes the site holds as far as this edit knows: those read at open,
    // then those of its last proven upload. The copy holding exactly these is
    // no change, and a site copy other than these was changed by someone else.
    uint64_t nSiteSize = 0;
    std::string strSiteHash;
    // An upload whose outcome stayed unknown: its size and hash. The site
    // holding these bytes is this edit's own doing, not someone else's change.
    std::optional<std::pair<uint64_t, std::string>> unproven;
    EditState state = EditState::Opened;
    std::string strFailure; // UTF-8: why the last upload failed or is unknown
};

// The files being edited and their private folder: the only owner of them.
// A save is taken once its file has gone quiet; the session checks the
// site's copy and uploads. UI thread only.
class CEditedFiles {
public:
    using Clock = std::chrono::steady_clock;
    // Editors write a file in more than one step (a copy, a rename, its time).
    static constexpr std::chrono::milliseconds kQuiet{500};

    CEditedFiles() = default;
    // Every private folder goes with it.
    ~CEditedFiles();
    CEditedFiles(const CEditedFiles&) = delete;
    CEditedFiles& operator=(const CEditedFiles&) = delete;

    // Where the private folders are made: a folder of the user's runtime folder unless set.
    void SetBaseFolder(const std::string& folder) { m_strBase = folder; }
    // The folder all edits' folders are in (made 0700 on the first edit), or "" before it.
    const std::string& Root() const { return m_strRoot; }

    // Makes a new private folder for a file of this name (UTF-8); its path
    // in `folder`, or false with why in `error`.
    bool MakeFolderFor(const std::string& utf8Name, std::string& folder, std::string& error);
    // Removes a private folder MakeFolderFor made and no edit took up.
    static void RemoveFolder(const std::string& folder);
    // The private folders of earlier runs that ended without removing them (the
    // program was killed) and still hold copies, whose saves may never have
    // gone up; they are left for the user. Those without copies are removed.
    std::vector<std::string> LeftOverFolders() const;

    // Takes up an edit whose copy has been read; its id.
    int Add(EditedFile file);
    const std::vector<EditedFile>& Files() const { return m_files; }
    EditedFile* Find(int id);
    const EditedFile* Find(int id) const;
    // The edit whose copy is at `path`, or null.
    const EditedFile* FileAt(const std::string& path) const;

    // The watcher saw `path` written or renamed onto; other paths are ignored.
    void Saved(const std::string& path, Clock::time_point now);
    bool HasPending() const { return !m_pending.empty(); }
    // One edit whose save has gone quiet and whose copy now holds other bytes
    // than the site's, taken out of the waiting ones (a save that changed
    // nothing is dropped); 0 when none. A copy that cannot be read counts as
    // changed. The bytes are hashed: a quick save can keep the file's time.
    int TakeChangedSave(Clock::time_point now);
    // Changes not proven on the site: saved but not uploaded, failed, unknown or going.
    bool HasUnuploaded() const;

    // After a proven upload of these bytes (size, and the hash of what was sent).
    void Uploaded(int id, uint64_t nSize, const std::string& hash);

    // Ends every edit: the copies and their folders go.
    void EndAll();

    // Whether a save is asked about before its upload; the user may turn it off for the session.
    bool m_bAskBeforeUpload = true;

private:
    bool CopyDiffers(const EditedFile& file) const;

    std::string m_strBase;
    std::string m_strRoot;
    int m_nLastId = 0;
    unsigned m_nFolders = 0;
    std::vector<EditedFile> m_files;
    std::vector<std::pair<int, Clock::time_point>> m_pending; // id -> its last save
};
