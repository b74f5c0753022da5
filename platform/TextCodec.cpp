#include "platform/TextCodec.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// GB18030 (54936); where the system lacks it (Wine 8), GBK (936), which
// GB18030 contains unchanged: only the four-byte sequences are lost then.
UINT ServiceCodePage() {
    static const UINT codePage = ::IsValidCodePage(54936) ? 54936 : 936;
    return codePage;
}

// Converts all of `in` or nothing (false on a sequence that does not convert).
bool ToWide(UINT codePage, const char* in, int size, std::wstring& out) {
    out.clear();
    if (size == 0)
        return true;
    int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, size, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, size, out.data(), n) == n;
}

bool FromWide(UINT codePage, const std::wstring& in, std::string& out) {
    out.clear();
    if (in.empty())
        return true;
    int size = static_cast<int>(in.size());
    // UTF-8 and GB18030 report what they cannot encode; the others put in a
    // default character, which must count as a failure too.
    bool strict = codePage == CP_UTF8 || codePage == 54936;
    DWORD flags = strict ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* pUsedDefault = strict ? nullptr : &usedDefault;
    int n = ::WideCharToMultiByte(codePage, flags, in.data(), size, nullptr, 0, nullptr, pUsedDefault);
    if (n <= 0 || usedDefault)
        return false;
    out.resize(static_cast<size_t>(n));
    return ::WideCharToMultiByte(codePage, flags, in.data(), size, out.data(), n, nullptr,
                                 nullptr) == n;
}

// The length of the GB18030 sequence at `at`: one byte, a two-byte pair, or
// a four-byte sequence (second byte a digit).
size_t SequenceLength(const std::string& bytes, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (byte(at) < 0x80 || at + 1 >= bytes.size())
        return 1;
    if (byte(at + 1) >= 0x30 && byte(at + 1) <= 0x39)
        return at + 3 < bytes.size() ? 4 : 1;
    return 2;
}

} // namespace

bool Utf8ToService(const std::string& utf8, std::string& out) {
    std::wstring wide;
    std::string result;
    if (!ToWide(CP_UTF8, utf8.data(), static_cast<int>(utf8.size()), wide) ||
        !FromWide(ServiceCodePage(), wide, result))
        return false;
    out.swap(result);
    return true;
}

std::string ServiceToUtf8(const std::string& bytes) {
    std::wstring wide;
    std::string out;
    if (ToWide(ServiceCodePage(), bytes.data(), static_cast<int>(bytes.size()), wide)) {
        FromWide(CP_UTF8, wide, out);
        return out;
    }
    // Sequence by sequence, so that a byte that does not decode is replaced
    // alone and the rest still shows.
    std::wstring all;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = SequenceLength(bytes, at);
        if (ToWide(ServiceCodePage(), bytes.data() + at, static_cast<int>(length), wide)) {
            all += wide;
            at += length;
        } else {
            all += L'\xFFFD';
            ++at;
        }
    }
    FromWide(CP_UTF8, all, out);
    return out;
}

#else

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

#endif
