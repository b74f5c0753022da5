/*
 * Computes SHA-256 as lower-case hex for bytes in memory, for a stream of pieces and for whole
 * files, all through one small class with a Windows and an OpenSSL form. A hash object is fed with
 * Update and closed with one call of Hex; if the system gives no hash, Hex returns an empty
 * string. HashFile turns that empty string into an error, so a caller that gets true has a real
 * hash. The only state shared between calls is the atomic count of files.
 */
#include "ops/sync/ContentHash.h"

#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace {

// The system's own SHA-256: the cryptography API on Windows, libcrypto elsewhere
// (it uses the processor's SHA instructions: a big read is not held up by its hash).
#ifdef _WIN32
class CSha256 {
public:
    CSha256() {
        // If either call fails, m_hHash stays null: Update then does nothing and Hex returns an
        // empty string.
        if (BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&m_hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            ::BCryptCreateHash(m_hAlgorithm, &m_hHash, nullptr, 0, nullptr, 0, 0);
    }
    ~CSha256() {
        // The hash goes before the algorithm provider it was created from.
        if (m_hHash)
            ::BCryptDestroyHash(m_hHash);
        if (m_hAlgorithm)
            ::BCryptCloseAlgorithmProvider(m_hAlgorithm, 0);
    }
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Update(const void* data, size_t size) {
        auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
        while (m_hHash && size > 0) {
            // The API takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5
            // GiB becomes 1, 1 and 0.5.
            const ULONG part = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
            ::BCryptHashData(m_hHash, bytes, part, 0);
            bytes += part;
            size -= part;
        }
    }
    // Empty when the system offered no SHA-256, so that no hash ever matches.
    std::string Hex() {
        UCHAR digest[32];
        // Finishing closes the hash object, so Hex is for one call, after the last Update.
        if (!m_hHash || !BCRYPT_SUCCESS(::BCryptFinishHash(m_hHash, digest, sizeof digest, 0)))
            return std::string();
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (UCHAR byte : digest) {
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        return hex;
    }

private:
    BCRYPT_ALG_HANDLE m_hAlgorithm = nullptr;
    BCRYPT_HASH_HANDLE m_hHash = nullptr;
};
#else
class CSha256 {
public:
    CSha256() : m_pContext(EVP_MD_CTX_new()) {
        // A null context is the one sign of failure here; Update and Hex both test it.
        if (m_pContext && EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(m_pContext);
            m_pContext = nullptr;
        }
    }
    // EVP_MD_CTX_free accepts null, so a context dropped after a failure needs no test.
    ~CSha256() { EVP_MD_CTX_free(m_pContext); }
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Update(const void* data, size_t size) {
        if (m_pContext && EVP_DigestUpdate(m_pContext, data, size) != 1) {
            // Dropping the context makes Hex return an empty string rather than the hash of only
            // part of the data.
            EVP_MD_CTX_free(m_pContext);
            m_pContext = nullptr;
        }
    }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!m_pContext || EVP_DigestFinal_ex(m_pContext, digest, &size) != 1 || size != 32)
            return std::string();
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < size; ++i) {
            hex += kDigits[digest[i] >> 4];
            hex += kDigits[digest[i] & 15];
        }
        return hex;
    }

private:
    EVP_MD_CTX* m_pContext;
};
#endif

} // namespace

std::string HashBytes(std::string_view bytes) {
    CSha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Hex();
}

// Holds the hash class out of the header, which therefore needs no system cryptography header.
struct CContentHasher::CImpl {
    CSha256 sha;
};

CContentHasher::CContentHasher() : m_pImpl(std::make_unique<CImpl>()) {}
// Defined here because unique_ptr can destroy CImpl only where the type is complete.
CContentHasher::~CContentHasher() = default;

void CContentHasher::Update(const char* data, size_t size) {
    m_pImpl->sha.Update(data, size);
}

std::string CContentHasher::Hex() {
    return m_pImpl->sha.Hex();
}

namespace {
// Counts across threads; relaxed order is enough because no other data is published through it.
std::atomic<size_t> g_nFilesHashed{0};
} // namespace

size_t FilesHashed() {
    return g_nFilesHashed.load(std::memory_order_relaxed);
}

bool HashFile(const std::string& path, std::string& hash, std::string& error) {
    g_nFilesHashed.fetch_add(1, std::memory_order_relaxed);
    const int fd = OpenFileForReading(path);
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    CSha256 sha;
    static constexpr size_t kChunk = 1 << 16;
    auto buffer = std::make_unique<char[]>(kChunk);
    // Reading goes on until a read returns 0. The offset grows by what was really read, so a short
    // read loses nothing.
    for (int64_t offset = 0;;) {
        const int64_t n = ReadFileAt(fd, buffer.get(), kChunk, offset);
        if (n < 0) {
            // errno is turned into text before CloseFile, which could overwrite it.
            error = ErrnoText(errno);
            CloseFile(fd);
            return false;
        }
        if (n == 0)
            break;
        sha.Update(buffer.get(), static_cast<size_t>(n));
        offset += n;
    }
    CloseFile(fd);
    hash = sha.Hex();
    if (hash.empty()) {
        error = Translate("系统没有提供 SHA-256");
        return false;
    }
    return true;
}
