#include "site/FileRequestBody.h"

#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

CFileRequestBody::CFileRequestBody(std::string before, const CLocalFile& file, int64_t fileLength,
                                   std::string after, IFileBytesSink* sink)
    : m_strBefore(std::move(before)), m_file(file), m_nFileLength(fileLength),
      m_strAfter(std::move(after)), m_pSink(sink) {}

int64_t CFileRequestBody::GetLength() const {
    return static_cast<int64_t>(m_strBefore.size()) + m_nFileLength +
           static_cast<int64_t>(m_strAfter.size());
}

size_t CFileRequestBody::Read(char* buffer, size_t max) {
    const auto before = static_cast<int64_t>(m_strBefore.size());
    size_t done = 0;
    while (done < max && m_nOffset < GetLength()) {
        size_t room = max - done;
        if (m_nOffset < before) {
            size_t n = std::min(room, static_cast<size_t>(before - m_nOffset));
            std::memcpy(buffer + done, m_strBefore.data() + m_nOffset, n);
            m_nOffset += static_cast<int64_t>(n);
            done += n;
        } else if (m_nOffset < before + m_nFileLength) {
            int64_t fileOffset = m_nOffset - before;
            size_t n = std::min(room, static_cast<size_t>(m_nFileLength - fileOffset));
            int64_t got = m_file.ReadAt(buffer + done, n, fileOffset);
            if (got < 0)
                throw CRequestBodyException(ErrnoText(errno));
            if (got == 0)
                throw CRequestBodyException(Translate("文件在发送过程中变短了"));
            if (m_pSink)
                m_pSink->FileBytes(buffer + done, static_cast<size_t>(got));
            m_nOffset += got;
            done += static_cast<size_t>(got);
        } else {
            int64_t afterOffset = m_nOffset - before - m_nFileLength;
            size_t n = std::min(room, m_strAfter.size() - static_cast<size_t>(afterOffset));
            std::memcpy(buffer + done, m_strAfter.data() + afterOffset, n);
            m_nOffset += static_cast<int64_t>(n);
            done += n;
        }
    }
    return done;
}

bool ReadFileIdentity(const CLocalFile& file, FileIdentity& identity) {
    LocalFileIdentity now;
    if (!file.Identity(now))
        return false;
    identity.size = int64_t(now.nSize);
    identity.modified.tv_sec = time_t(now.nModifiedNs / 1000000000);
    identity.modified.tv_nsec = long(now.nModifiedNs % 1000000000);
    return true;
}
