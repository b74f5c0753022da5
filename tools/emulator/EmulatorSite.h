#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a site folder.
struct SiteEntry {
    std::string strName; // UTF-8, as on disk
    bool bFolder = false;
    uint64_t nSize = 0;
    int64_t nModified = 0; // seconds since 1970
};

// The site kept in a folder on disk. Paths are relative to the site root, UTF-8,
// with '/' between components ("", "img", "img/", "a/b/"). Anything that would
// reach outside the root (a ".." or "." component, a leading '/', control bytes,
// a symbolic link leading out) is refused. Operations return an empty text on
// success, otherwise a sentence saying what failed (UTF-8).
class CEmulatorSite {
public:
    std::string Open(const std::string& root);
    const std::string& Root() const { return m_strRoot; }

    // The absolute path of an existing folder of the site.
    std::string ResolveFolder(const std::string& folder, std::string& absPath) const;
    // Folders first, then files, each sorted by name.
    std::string List(const std::string& folder, std::vector<SiteEntry>& entries) const;
    // Every folder below the root as "a/b/", depth first, sorted within each folder.
    std::vector<std::string> AllFolders() const;

    // Removes a file, or a folder when it is empty.
    std::string Delete(const std::string& folder, const std::string& name) const;
    // Moves a file or folder; the target's folder must exist and the target must not.
    std::string Rename(const std::string& from, const std::string& to) const;

    // A file to serve as a public page; a folder gives its index.htm or index.html.
    bool ResolvePublicFile(const std::string& path, std::string& absPath) const;

    // A single name that may be stored in a folder.
    static bool IsAllowedName(const std::string& name);

private:
    bool Split(const std::string& path, std::vector<std::string>& parts) const;
    bool IsInside(const std::string& realPath) const;
    std::string Join(const std::vector<std::string>& parts, size_t count) const;
    void CollectFolders(const std::string& absPath, const std::string& relPath,
                        std::vector<std::string>& out) const;

    std::string m_strRoot; // real path, no trailing '/'
};

// One upload into a folder of the site: written to a temporary file beside its
// target and renamed into place by Commit. Until then the target is untouched,
// and the temporary goes when the upload is abandoned or destroyed.
class CSiteUpload {
public:
    CSiteUpload() = default;
    ~CSiteUpload() { Abandon(); }
    CSiteUpload(const CSiteUpload&) = delete;
    CSiteUpload& operator=(const CSiteUpload&) = delete;

    std::string Begin(const CEmulatorSite& site, const std::string& folder,
                      const std::string& name);
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const char* data, size_t size);
    std::string Commit();
    void Abandon();
    uint64_t Size() const { return m_nSize; }

private:
    int m_fd = -1;
    std::string m_strTempPath;
    std::string m_strTargetPath;
    uint64_t m_nSize = 0;
};

// Names that the listing never shows: the uploads in progress.
inline constexpr const char* kUploadTempPrefix = ".sitedock-upload-";
