/*
 * Percent-encodes a text; null gives an empty string, and length zero means measure with strlen.
 */
#include "site/SiteManager.h"

#include "platform/PercentEncoding.h"

#include <cstring>

std::string URLEncode(const char* text, size_t length) {
    if (text == nullptr)
        return std::string();
    if (length == 0)
        length = std::strlen(text);
    return PercentEncode(std::string_view(text, length));
}
