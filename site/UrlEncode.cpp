#include "site/SiteManager.h"

#include <cstring>

std::string URLEncode(const char* text, size_t length) {
    if (text == nullptr)
        return std::string();
    if (length == 0)
        length = std::strlen(text);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length + 1);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
