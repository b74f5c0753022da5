#include "tools/cli/TerminalText.h"

#include <unistd.h>

namespace {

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
