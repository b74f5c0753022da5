/*
 * Writes code points as UTF-8 and checks whether a run of bytes is UTF-8 at all. Both functions
 * are pure and keep to the same limits: what AppendUtf8 replaces as a surrogate or as too large,
 * IsValidUtf8 refuses in encoded form.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Code points a decoder cannot give (none, surrogates, past U+10FFFF) are
// written as U+FFFD, as a browser shows them.
inline void AppendUtf8(std::string& out, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. The narrowed
        // second byte does the rest: E0 80 would be overlong, ED A0 a surrogate, F4 90 past
        // U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        // A length of 0 means a stray continuation byte or an impossible lead. The size test must
        // come before byte(i + 1), which a cut-off sequence does not have.
        if (length == 0 || i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}
