#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A remote name as a terminal may show it: control bytes (C0, DEL and the UTF-8
// encoded C1 controls, which terminals also obey) and the backslash become
// backslash escapes as `ls -b` writes them (\n, \t, \033, \302\233, \\), so that a
// name cannot move the cursor, retitle the window or hide itself. Everything else
// stays as it is.
std::string EscapeForTerminal(const std::string& text);

// Whether standard output is a terminal, asked once.
bool StdoutIsTerminal();
// A name as standard output may carry it: escaped on a terminal, the raw bytes
// for a program that reads them.
std::string ShownOnStdout(const std::string& name);
// The same for a name in a message on standard error.
std::string ShownOnStderr(const std::string& name);

// Writes UTF-8 text to `stream`: the bytes as they are for a pipe or a file; on a
// Windows console as its characters, which a console shows whatever its code page.
void WriteText(std::FILE* stream, std::string_view text);
// printf's formatting, written as WriteText writes.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void PrintText(std::FILE* stream, const char* format, ...);
