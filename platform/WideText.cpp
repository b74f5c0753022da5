/*
 * Converts text between UTF-8, UTF-16 and code pages on Windows, and turns system error codes and
 * file times into forms the rest of the program can use. The conversions ask for the needed size
 * first and then fill a buffer of that size. Empty text is handled before the system calls, which
 * treat a zero length as an error.
 */
#include "platform/WideText.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

bool Utf8ToWide(const std::string& utf8, std::wstring& wide) {
    if (utf8.empty()) {
        wide.clear();
        return true;
    }
    // Bad UTF-8 is refused in this sizing call, so the second call needs no strict flag and `wide`
    // is unchanged on failure.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return true;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
    if (length == 0)
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), n, nullptr,
                              nullptr);
    return utf8;
}

std::string WideToUtf8(const std::wstring& text) {
    return WideToUtf8(text.data(), text.size());
}

bool CodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8) {
    if (bytes.empty()) {
        utf8.clear();
        return true;
    }
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                        static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                          n);
    utf8 = WideToUtf8(wide);
    // Overwrites the intermediate copy, so that the text does not linger in freed memory.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return true;
}

// Text that is already valid UTF-8, plain ASCII included, stays as it is; the code page is tried
// only for the rest. On failure the text is unchanged.
bool SystemTextToUtf8(std::string& text, unsigned codePage) {
    std::wstring wide;
    if (Utf8ToWide(text, wide)) {
        SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
        return true;
    }
    std::string utf8;
    if (!CodePageToUtf8(text, codePage, utf8))
        return false;
    SecureZeroMemory(text.data(), text.size());
    text = std::move(utf8);
    return true;
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer, hence the LocalFree below. Inserts are ignored because no
    // arguments are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length ? std::wstring(text, length) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    // Some sentences come in lines of their own: a message line holds them all.
    std::wstring line;
    // A run of line breaks becomes one blank: at "\r\n" the "\r" adds it and the "\n" finds it
    // there.
    for (wchar_t c : wide) {
        if (c == L'\r' || c == L'\n') {
            if (!line.empty() && line.back() != L' ')
                line += L' ';
        } else {
            line += c;
        }
    }
    wide = std::move(line);
    if (wide.empty())
        return "系统错误 " + std::to_string(code);
    return WideToUtf8(wide);
}

long long UnixNsOfFileTime(unsigned long high, unsigned long low) {
    constexpr long long kTicksTo1970 = 116444736000000000ll;
    const unsigned long long ticks = (static_cast<unsigned long long>(high) << 32) | low;
    // Ticks are 100 ns long: 116444736010000000 is 10000000 past the offset and gives 1000000000
    // ns, one second. The subtraction is signed, so times before 1970 come out negative.
    return (static_cast<long long>(ticks) - kTicksTo1970) * 100;
}

#endif
