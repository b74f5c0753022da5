#pragma once

#include <memory>
#include <string>
#include <string_view>

// SHA-256 as lower-case hex, the form the upload record keeps.
std::string HashBytes(std::string_view bytes);
// The hash of a local file's bytes; false with the system's reason in `error`.
bool HashFile(const std::string& path, std::string& hash, std::string& error);
// SHA-256 of bytes given piece by piece, as they stream past.
class CContentHasher {
public:
    CContentHasher();
    ~CContentHasher();
    CContentHasher(const CContentHasher&) = delete;
    CContentHasher& operator=(const CContentHasher&) = delete;
    void Update(const char* data, size_t size);
    // The hash of all bytes given so far; empty when the system has no SHA-256.
    std::string Hex();

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
// How many files HashFile has read in this process: what a comparison costs.
size_t FilesHashed();
