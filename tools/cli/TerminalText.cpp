/*
 * Escapes names for a terminal and writes UTF-8 text to a stdio stream. ShownOnStdout and
 * ShownOnStderr pick the escaped or the raw form by what their stream is. PrintText formats into
 * memory and passes the result to WriteText; neither escapes, so names must be escaped before they
 * reach them.
 */
#include "tools/cli/TerminalText.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>
#endif

namespace {

// Three digits even for small values, so that a digit following in the name cannot be read as part
// of the escape: 0x1B gives 0, 3, 3, that is \033.
void AppendOctal(std::string& out, unsigned char c) {
    out += '\\';
    out += char('0' + (c >> 6));
    out += char('0' + ((c >> 3) & 7));
    out += char('0' + (c & 7));
}

} // namespace

std::string EscapeForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        // Doubled, so that a name holding a real backslash and an n differs from one holding a
        // newline.
        case '\\':
            out += "\\\\";
            continue;
        case '\a':
            out += "\\a";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\v':
            out += "\\v";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\r':
            out += "\\r";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendOctal(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F are C2 followed by 80 to 9F. The ++i takes the second byte here, so
            // the loop does not meet it again: C2 9B becomes \302\233, while C2 A9 is copied
            // unchanged.
            AppendOctal(out, c);
            AppendOctal(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += char(c);
        }
    }
    return out;
}

bool StdoutIsTerminal() {
    static const bool bTerminal = isatty(STDOUT_FILENO) == 1;
    return bTerminal;
}

std::string ShownOnStdout(const std::string& name) {
    return StdoutIsTerminal() ? EscapeForTerminal(name) : name;
}

std::string ShownOnStderr(const std::string& name) {
    static const bool bTerminal = isatty(STDERR_FILENO) == 1;
    return bTerminal ? EscapeForTerminal(name) : name;
}

void WriteText(std::FILE* stream, std::string_view text) {
#ifdef _WIN32
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so pipes and files fall through to fwrite.
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        // WriteConsoleW bypasses the stream's buffer; text still waiting there would otherwise
        // appear after this text.
        std::fflush(stream);
        if (text.empty())
            return;
        // Bytes that are not UTF-8 show as U+FFFD rather than not at all.
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                            nullptr, 0);
        if (n <= 0)
            return;
        std::wstring wide(static_cast<size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              n);
        // A call may write less than asked, so the loop advances by what was written: 20000 units
        // go as 8192, 8192 and 3616 when each call takes its full part.
        for (size_t done = 0; done < wide.size();) {
            DWORD wrote = 0;
            const DWORD part = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
            if (!::WriteConsoleW(handle, wide.data() + done, part, &wrote, nullptr) || wrote == 0)
                return;
            done += wrote;
        }
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
}

void PrintText(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The measuring pass uses up its argument list, so the second pass needs a copy made
    // beforehand.
    va_list again;
    va_copy(again, arguments);
    const int n = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (n > 0) {
        // One more than n for the terminating null, which the view passed on leaves out.
        std::vector<char> text(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        WriteText(stream, std::string_view(text.data(), static_cast<size_t>(n)));
    }
    va_end(again);
}
