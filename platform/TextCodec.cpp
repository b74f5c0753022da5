#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>

namespace {

constexpr const char* kServiceCodePage = "GB18030";

// Converts all of `in`; on a byte that does not convert, either fails or puts
// `replacement` in its place and goes on after it.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out,
             const char* replacement) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    result.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        result.append(buffer, static_cast<size_t>(dst - buffer));
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        if (replacement == nullptr) {
            ok = false;
            break;
        }
        // EILSEQ, or EINVAL for an incomplete sequence at the end: skip one byte.
        result += replacement;
        ++src;
        --srcLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    if (ok)
        out.swap(result);
    return ok;
}

} // namespace

bool Utf8ToService(const std::string& utf8, std::string& out) {
    return Convert(kServiceCodePage, "UTF-8", utf8, out, nullptr);
}

std::string ServiceToUtf8(const std::string& bytes) {
    std::string out;
    Convert("UTF-8", kServiceCodePage, bytes, out, "\xEF\xBF\xBD");
    return out;
}
