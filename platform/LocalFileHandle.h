#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opening a local file once and reading its bytes from that handle, so that
// what is read is the file that was looked at, not whatever its name holds by then.

// Who a file is. The same name can come to hold another file, and the same
// file other bytes.
struct LocalFileIdentity {
    uint64_t nDevice = 0; // the device, or the volume's serial number
    uint64_t nFileId = 0; // the inode, or the file id; 0 where it was not read
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0; // since 1970, UTC
    int64_t nChangedNs = 0;  // when its entry last changed; 0 where the system does not tell
};

// An open local file, read by offset. It closes when it goes.
class CLocalFile {
public:
    CLocalFile() = default;
    ~CLocalFile();
    CLocalFile(CLocalFile&& other) noexcept;
    CLocalFile& operator=(CLocalFile&& other) noexcept;
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Up to `count` bytes at `offset`: the count read, 0 at the end, -1 with errno set.
    int64_t ReadAt(char* buffer, size_t count, int64_t offset) const;
    // What the file is now, asked through the handle.
    bool Identity(LocalFileIdentity& identity) const;

    // Takes a descriptor of the file layer (see OpenFileForReading).
    static CLocalFile Adopt(int fd);

private:
    void Close();
    int m_fd = -1;
};

// A file as the tree reader judged it: where it really lies below the root
// (every link on the way resolved) and who it was then.
struct JudgedLocalFile {
    std::string strRoot; // the reader's root, its links resolved
    std::string strReal; // "/" between the names below the root
    LocalFileIdentity identity;
};

// Opens the judged file from its root down, following no link on the way,
// and only when it is still the file that was judged (device, file id where
// known, size and modification time). False with the reason (UTF-8) when not.
bool OpenJudgedFile(const JudgedLocalFile& judged, CLocalFile& file, std::string& why);

// Opens a regular file by its path as the user gave it. A link at its last
// name is refused unless `followFinalLink`; links in the folders above are the
// user's own way to the file. False with the reason (UTF-8).
bool OpenLocalFile(const std::string& utf8Path, bool followFinalLink, CLocalFile& file,
                   std::string& why);

#ifndef _WIN32
// A descriptor of `relative` ("/" between its names, none of them "." or "..")
// below the folder `rootFd`, opened without following any link on the way:
// a folder (O_DIRECTORY) or a regular file for reading. -1 with errno set
// (ELOOP for a link met, EISDIR/ENOTDIR/EINVAL for a kind that is not wanted).
int OpenBeneath(int rootFd, const std::string& relative, bool bFolder);
#endif
