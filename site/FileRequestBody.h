#pragma once

#include "net/RequestBody.h"
#include "platform/LocalFileHandle.h"

#include <ctime>

#include <string>

// Sees each of the file's bytes as they go out, in order, once.
class IFileBytesSink {
public:
    virtual ~IFileBytesSink() = default;
    virtual void FileBytes(const char* data, size_t size) = 0;
};

// A multipart upload body streamed from an open file: the bytes before the file,
// the file's bytes as they are read, then the closing. The file is never held whole.
class CFileRequestBody : public CRequestBody {
public:
    // `file` stays the caller's; `fileLength` is its size when the upload began.
    CFileRequestBody(std::string before, const CLocalFile& file, int64_t fileLength,
                     std::string after, IFileBytesSink* sink = nullptr);

    int64_t GetLength() const override;
    size_t Read(char* buffer, size_t max) override;

private:
    std::string m_strBefore;
    const CLocalFile& m_file;
    int64_t m_nFileLength;
    std::string m_strAfter;
    int64_t m_nOffset = 0;
    IFileBytesSink* m_pSink;
};

// Size and modification time: an upload whose file changed while it was sent failed.
struct FileIdentity {
    int64_t size = -1;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        return size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};
bool ReadFileIdentity(const CLocalFile& file, FileIdentity& identity);
