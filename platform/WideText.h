#pragma once

#ifdef _WIN32

#include <string>

// Windows' own calls take UTF-16; the program keeps text in UTF-8.

// False when `utf8` is not valid UTF-8 (nothing is put in `wide` then).
bool Utf8ToWide(const std::string& utf8, std::wstring& wide);
// Never fails: unpaired surrogates come out as U+FFFD.
std::string WideToUtf8(const wchar_t* text, size_t length);
std::string WideToUtf8(const std::wstring& text);
// The system's own sentence for an error code, without its line end.
std::string SystemErrorText(unsigned long code);
// A file time (100 ns steps since 1601, in its two halves) as nanoseconds since 1970.
long long UnixNsOfFileTime(unsigned long high, unsigned long low);

#endif
