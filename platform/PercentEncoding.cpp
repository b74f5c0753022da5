/*
 * Converts between raw bytes and percent-encoded text, one byte at a time and without regard to
 * character encoding.
 */
#include "platform/PercentEncoding.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string PercentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A triplet needs two more characters: in "%41", i + 2 is 2 and the size is 3, so it
        // becomes 'A', while "%4" is kept.
        if (c == '%' && i + 2 < text.size()) {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // With the loop's own step this passes the whole triplet, so a decoded '%' is not
                // decoded again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        out += (plusIsBlank && c == '+') ? ' ' : c;
    }
    return out;
}

std::string PercentEncode(std::string_view bytes, std::string_view keep) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        // Unsigned, so bytes from 0x80 up index kHex correctly: 0xE4 gives "%E4".
        const auto u = static_cast<unsigned char>(c);
        const bool bAlnum = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (bAlnum || keep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}
