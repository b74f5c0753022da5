#include "ops/EditedFiles.h"

#include "ops/sync/ContentHash.h"
#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

std::string RandomPart() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", unsigned(random()), unsigned(random()));
    return text;
}

// A folder and what it holds: what an editor left beside the copy (a backup,
// a lock file) goes with it. Links are removed, never followed.
void RemoveTree(const std::string& folder, int depth) {
    std::vector<FolderEntry> entries;
    if (depth > 8 || !ReadFolderEntries(folder, entries))
        return;
    for (const FolderEntry& entry : entries) {
        const std::string path = JoinLocalPath(folder, entry.strName);
        if (LookAtPath(path) == PathKind::Folder)
            RemoveTree(path, depth + 1);
        else
            RemoveFile(path);
    }
    RemoveEmptyFolder(folder);
}

constexpr const char* kRootPrefix = "Sitedock-edit-";
constexpr const char* kOwnerFile = "owner";

} // namespace

std::vector<std::string> CEditedFiles::LeftOverFolders() const {
    const std::string base = m_strBase.empty() ? UserRuntimeFolder() : m_strBase;
    std::vector<FolderEntry> roots;
    std::vector<std::string> left;
    if (base.empty() || !ReadFolderEntries(base, roots))
        return left;
    for (const FolderEntry& entry : roots) {
        const std::string root = JoinLocalPath(base, entry.strName);
        if (entry.strName.rfind(kRootPrefix, 0) != 0 || root == m_strRoot ||
            LookAtPath(root) != PathKind::Folder)
            continue;
        std::string owner;
        if (ReadWholeFile(JoinLocalPath(root, kOwnerFile), owner) && !owner.empty() &&
            owner.find_first_not_of("0123456789") == std::string::npos && owner.size() < 10 &&
            IsProcessRunning(std::stoi(owner)))
            continue;
        // Each edit's folder holds its copy; one with none left nothing to lose.
        bool bCopies = false;
        std::vector<FolderEntry> edits, files;
        if (ReadFolderEntries(root, edits))
            for (const FolderEntry& edit : edits) {
                const std::string folder = JoinLocalPath(root, edit.strName);
                files.clear();
                bCopies = bCopies || (LookAtPath(folder) == PathKind::Folder &&
                                      ReadFolderEntries(folder, files) && !files.empty());
            }
        if (bCopies)
            left.push_back(root);
        else
            RemoveTree(root, 0);
    }
    return left;
}

CEditedFiles::~CEditedFiles() {
    EndAll();
}

bool CEditedFiles::MakeFolderFor(const std::string& utf8Name, std::string& folder,
                                 std::string& error) {
    if (utf8Name.empty() || utf8Name == "." || utf8Name == ".." ||
        std::any_of(utf8Name.begin(), utf8Name.end(), IsLocalSeparator) ||
        IsNameTheSystemReadsOtherwise(utf8Name)) {
        error = TranslateWith("%1 不能用作本地的文件名，无法在本地编辑它。", {utf8Name});
        return false;
    }
    if (m_strRoot.empty()) {
        const std::string base = m_strBase.empty() ? UserRuntimeFolder() : m_strBase;
        if (base.empty()) {
            error = Translate("系统没有可用的临时文件夹，无法在本地编辑。");
            return false;
        }
        // A name nobody can guess, made new: a folder planted there is never taken up.
        for (int attempt = 0; attempt < 8 && m_strRoot.empty(); ++attempt) {
            const std::string root = JoinLocalPath(base, kRootPrefix + RandomPart());
            bool bExists = false;
            if (MakeNewFolder(root, bExists, error))
                m_strRoot = root;
            else if (!bExists)
                break;
        }
        // Whose it is: a later start tells the copies of a run that was killed
        // from those of one still going.
        bool bExists = false;
        if (!m_strRoot.empty() && !WriteNewFile(JoinLocalPath(m_strRoot, kOwnerFile),
                                                std::to_string(ThisProcessId()), bExists, error)) {
            RemoveTree(m_strRoot, 0);
            m_strRoot.clear();
        }
        if (m_strRoot.empty()) {
            error = TranslateWith("无法建立编辑用的私有文件夹：%1", {error});
            return false;
        }
    }
    bool bExists = false;
    const std::string own = JoinLocalPath(m_strRoot, std::to_string(++m_nFolders));
    if (!MakeNewFolder(own, bExists, error)) {
        error = TranslateWith("无法建立编辑用的私有文件夹：%1", {error});
        return false;
    }
    folder = own;
    return true;
}

void CEditedFiles::RemoveFolder(const std::string& folder) {
    if (!folder.empty())
        RemoveTree(folder, 0);
}

int CEditedFiles::Add(EditedFile file) {
    file.nId = ++m_nLastId;
    m_files.push_back(std::move(file));
    return m_nLastId;
}

EditedFile* CEditedFiles::Find(int id) {
    auto it = std::find_if(m_files.begin(), m_files.end(),
                           [id](const EditedFile& file) { return file.nId == id; });
    return it == m_files.end() ? nullptr : &*it;
}

const EditedFile* CEditedFiles::Find(int id) const {
    return const_cast<CEditedFiles*>(this)->Find(id);
}

const EditedFile* CEditedFiles::FileAt(const std::string& path) const {
    // A watcher may join the names below its folder with either separator.
    auto same = [&](const std::string& local) {
        return local.size() == path.size() &&
               std::equal(local.begin(), local.end(), path.begin(), [](char a, char b) {
                   return a == b || (IsLocalSeparator(a) && IsLocalSeparator(b));
               });
    };
    auto it = std::find_if(m_files.begin(), m_files.end(),
                           [&](const EditedFile& file) { return same(file.strLocalPath); });
    return it == m_files.end() ? nullptr : &*it;
}

void CEditedFiles::Saved(const std::string& path, Clock::time_point now) {
    const EditedFile* file = FileAt(path);
    if (!file)
        return;
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [&](const auto& pending) { return pending.first == file->nId; });
    if (it != m_pending.end())
        it->second = now;
    else
        m_pending.emplace_back(file->nId, now);
}

bool CEditedFiles::CopyDiffers(const EditedFile& file) const {
    uint64_t size = 0;
    int64_t modified = 0;
    if (!StatRegularFile(file.strLocalPath, size, modified))
        return true; // the upload says why it cannot be read
    std::string hash, error;
    return size != file.nSiteSize || !HashFile(file.strLocalPath, hash, error) ||
           hash != file.strSiteHash;
}

int CEditedFiles::TakeChangedSave(Clock::time_point now) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->second < kQuiet) {
            ++it;
            continue;
        }
        const int id = it->first;
        it = m_pending.erase(it);
        EditedFile* file = Find(id);
        if (!file)
            continue;
        if (CopyDiffers(*file)) {
            file->state = EditState::Changed;
            return id;
        }
        // Saved back to the site's bytes: nothing is left to upload.
        if (file->state == EditState::Changed || file->state == EditState::Failed)
            file->state = EditState::Opened;
    }
    return 0;
}

bool CEditedFiles::HasUnuploaded() const {
    return !m_pending.empty() ||
           std::any_of(m_files.begin(), m_files.end(), [](const EditedFile& file) {
               return file.state == EditState::Changed || file.state == EditState::Uploading ||
                      file.state == EditState::Failed || file.state == EditState::Unknown;
           });
}

void CEditedFiles::Uploaded(int id, uint64_t nSize, const std::string& hash) {
    EditedFile* file = Find(id);
    if (!file)
        return;
    file->nSiteSize = nSize;
    file->strSiteHash = hash;
    file->unproven.reset();
    file->state = EditState::Uploaded;
    file->strFailure.clear();
}

void CEditedFiles::EndAll() {
    m_pending.clear();
    m_files.clear();
    if (!m_strRoot.empty())
        RemoveTree(m_strRoot, 0);
    m_strRoot.clear();
    m_nFolders = 0;
}
