#pragma once

#ifdef _WIN32

#include <string>

// Windows' own calls take UTF-16; the program keeps text in UTF-8.

// False when `utf8` is not valid UTF-8 (nothing is put in `wide` then).
bool Utf8ToWide(const std::string& utf8, std::wstring& wide);
// Never fails: unpaired surrogates come out as U+FFFD.
std::string WideToUtf8(const wchar_t* text, size_t length);
std::string WideToUtf8(const std::wstring& text);
// Text in a Windows code page (the ANSI one, a console's) as UTF-8; false when
// `bytes` are not valid there.
bool CodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8);
// Text a Windows program handed over: kept when it is UTF-8 already, read in
// `codePage` when it is not (false, and `text` untouched, when neither reads it).
bool SystemTextToUtf8(std::string& text, unsigned codePage);
// The system's own sentence for an error code, on one line and without its line end.
std::string SystemErrorText(unsigned long code);
// A file time (100 ns steps since 1601, in its two halves) as nanoseconds since 1970.
long long UnixNsOfFileTime(unsigned long high, unsigned long low);

#endif
