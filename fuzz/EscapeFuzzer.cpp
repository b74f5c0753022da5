// Whatever bytes a remote name holds, its terminal form obeys no control and
// still tells the name apart from every other.
#include "tools/cli/TerminalText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Strict inverse of the escaping: any backslash sequence it does not know aborts the run instead
// of being passed through.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            std::abort(); // a lone backslash at the end cannot come out
        const char c = text[i];
        // Pairs of escape letter and the byte it stands for, hence the step of two.
        const char* simple = "\\\\a\ab\bt\tn\nv\vf\fr\r";
        bool bSimple = false;
        for (const char* p = simple; *p; p += 2)
            if (*p == c) {
                out += p[1];
                bSimple = true;
                break;
            }
        if (bSimple)
            continue;
        // Three octal digits must remain, and a first digit of at most 3 keeps the value within a
        // byte: \302 gives 3*64 + 0*8 + 2 = 194, or 0xC2.
        if (i + 2 >= text.size() || c < '0' || c > '3')
            std::abort();
        int value = 0;
        for (int k = 0; k < 3; ++k, ++i) {
            if (text[i] < '0' || text[i] > '7')
                std::abort();
            value = value * 8 + (text[i] - '0');
        }
        // Steps back onto the last digit, since the outer loop advances again.
        --i;
        out += char(value);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string shown = EscapeForTerminal(name);
    bool bPlain = true;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // 0xC2 followed by 0x80 to 0x9F is the UTF-8 form of the control characters U+0080 to
        // U+009F.
        if (c < 0x20 || c == 0x7F || c == '\\' ||
            (c == 0xC2 && i + 1 < name.size() &&
             (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80))
            bPlain = false;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        if (c < 0x20 || c == 0x7F)
            std::abort();
        if (c == 0xC2 && i + 1 < shown.size() &&
            (static_cast<unsigned char>(shown[i + 1]) & 0xE0) == 0x80)
            std::abort();
    }
    // Getting every name back means no two names share a shown form.
    if (Unescape(shown) != name)
        std::abort();
    // The round trip alone would also accept needless escapes.
    if (bPlain && shown != name)
        std::abort();
    return 0;
}
