#include "ops/sync/ContentHash.h"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace {

struct ChecksumFree {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};
using ChecksumPtr = std::unique_ptr<GChecksum, ChecksumFree>;

} // namespace

std::string HashBytes(std::string_view bytes) {
    ChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    return g_checksum_get_string(checksum.get());
}

bool HashFile(const std::string& path, std::string& hash, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::system_category().message(errno);
        return false;
    }
    ChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
    static constexpr size_t kChunk = 1 << 16;
    auto buffer = std::make_unique<guchar[]>(kChunk);
    while (true) {
        const ssize_t n = ::read(fd, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::system_category().message(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        g_checksum_update(checksum.get(), buffer.get(), n);
    }
    ::close(fd);
    hash = g_checksum_get_string(checksum.get());
    return true;
}
