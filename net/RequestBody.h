#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>

// A request body handed to the transport piece by piece, so that a large file
// is never held whole in memory.
class CRequestBody {
public:
    virtual ~CRequestBody() = default;
    virtual int64_t GetLength() const = 0;
    // Copies up to `max` further bytes into `buffer` and returns their count.
    // Throws CRequestBodyException when the bytes cannot be had.
    virtual size_t Read(char* buffer, size_t max) = 0;
};

// A body source that failed (a file that could not be read, or that changed).
// It passes through the exchange unchanged; the connection is left to the next Close.
class CRequestBodyException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CMemoryRequestBody : public CRequestBody {
public:
    CMemoryRequestBody(const char* data, int64_t length) : m_pData(data), m_nLength(length) {}
    int64_t GetLength() const override { return m_nLength; }
    size_t Read(char* buffer, size_t max) override {
        size_t n = static_cast<size_t>(m_nLength - m_nOffset);
        if (n > max)
            n = max;
        std::memcpy(buffer, m_pData + m_nOffset, n);
        m_nOffset += static_cast<int64_t>(n);
        return n;
    }
    // Lets the transport send straight from the caller's memory.
    const char* Data() const { return m_pData; }

private:
    const char* m_pData;
    int64_t m_nLength;
    int64_t m_nOffset = 0;
};
