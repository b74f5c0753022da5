/*
 * Builds multipart/form-data bodies around a boundary that exists only inside the Content-Type
 * line. MakeMultipartContentType creates that line, and the framing functions cut the boundary
 * back out of it, so one line must serve for the header and for the whole body.
 * AppendMultipartPart puts a part's header, data and, for the last part, the closing into a heap
 * block that grows from call to call. The caller carries the block and its length between calls.
 */
#include "net/Multipart.h"

#include "net/HttpBlockingSocket.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The boundary follows the first '=' of the line, together with the line's CR LF.
std::string BoundaryWithLineEnd(const std::string& contentTypeLine) {
    size_t eq = contentTypeLine.find('=');
    return eq == std::string::npos ? std::string() : contentTypeLine.substr(eq + 1);
}

// A quote or line break in a name would end the quoted value or the header line.
std::string QuoteSafe(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string CHttpBlockingSocket::MakeMultipartContentType() {
    // A boundary someone can predict can be planted in a file to cut its upload
    // short, so it comes from the system's random source.
    unsigned char random[12];
    size_t got = 0;
#ifdef _WIN32
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random,
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        got = sizeof random;
#else
    while (got < sizeof random) {
        // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from got. Any other error leaves got short, and the fallback below fills just
        // the remaining bytes.
        ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
#endif
    if (got < sizeof random) { // a system without the random source
        std::random_device device;
        for (; got < sizeof random; ++got)
            random[got] = static_cast<unsigned char>(device());
    }
    // Sixteen characters divide the 256 byte values evenly, so each is equally likely. A byte of
    // 43 gives 43 % 16 = 11, which is '5'. The boundary is 27 dashes and 12 such characters, 39 in
    // all.
    static const char kAlphabet[] = "abcdef0123456789";
    std::string boundary(27, '-');
    for (unsigned char value : random)
        boundary += kAlphabet[value % 16];
    return "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
}

std::string MultipartPartHeader(const std::string& contentTypeLine, const std::string& fieldName,
                                const std::string& fileName, const std::string& contentType) {
    // The boundary still carries its CR LF here, which ends the delimiter line; without it
    // Content-Disposition would run into the boundary.
    std::string header = "--" + BoundaryWithLineEnd(contentTypeLine) +
                         "Content-Disposition: form-data; name=\"" + QuoteSafe(fieldName) + "\"";
    if (fileName.empty())
        return header + "\r\n\r\n";
    return header + "; filename=\"" + QuoteSafe(fileName) + "\"\r\nContent-Type: " + contentType +
           "\r\n\r\n";
}

std::string MultipartClosing(const std::string& contentTypeLine) {
    // Here the CR LF has to go, because the final "--" must follow the boundary directly.
    std::string b = BoundaryWithLineEnd(contentTypeLine);
    if (b.size() >= 2 && b.compare(b.size() - 2, 2, "\r\n") == 0)
        b.resize(b.size() - 2);
    return "\r\n--" + b + "--\r\n";
}

char* AppendMultipartPart(char* block, int64_t& length, const std::string& fieldName,
                          const std::string& fileName, const std::string& contentTypeLine,
                          const char* data, int64_t dataLength, const std::string& contentType,
                          bool last) {
    std::string header = MultipartPartHeader(contentTypeLine, fieldName, fileName, contentType);
    std::string closing = last ? MultipartClosing(contentTypeLine) : std::string();
    if (length < 0 || dataLength < 0)
        return nullptr;
    const auto added = static_cast<uint64_t>(header.size()) + static_cast<uint64_t>(dataLength) +
                       closing.size();
    // One below the int64_t maximum leaves room for the extra byte allocated past the content.
    // Subtracting length from the limit, rather than adding it to added, keeps the first test from
    // wrapping; the second matters where size_t has 32 bits.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 1;
    if (added > limit - static_cast<uint64_t>(length) || added + length + 1 > SIZE_MAX)
        return nullptr;

    char* grown;
    // With length 0 the block argument is not looked at, so the first call may pass nullptr.
    if (length == 0) {
        grown = static_cast<char*>(std::calloc(static_cast<size_t>(added) + 1, 1));
    } else {
        grown = static_cast<char*>(std::realloc(block, static_cast<size_t>(length + added + 1)));
    }
    if (grown == nullptr)
        return nullptr; // realloc keeps the old block on failure
    char* at = grown + length;
    std::memcpy(at, header.data(), header.size());
    at += header.size();
    if (dataLength > 0)
        std::memcpy(at, data, static_cast<size_t>(dataLength));
    at += dataLength;
    std::memcpy(at, closing.data(), closing.size());
    // The extra byte is not counted, so the next part starts right after this one.
    length += static_cast<int64_t>(added);
    return grown;
}
