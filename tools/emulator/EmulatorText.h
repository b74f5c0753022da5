#pragma once

#include "platform/PercentEncoding.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Text helpers of the service emulation. The service's pages and request values
// are GB18030 bytes; the site folder on disk has UTF-8 names.

// False when `bytes` is not GB18030 that decodes cleanly (nothing is put in `utf8`).
bool ServiceToUtf8Strict(const std::string& bytes, std::string& utf8);

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// For text and attribute values of a page.
std::string HtmlEscape(std::string_view text);

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=2" into raw (percent-decoded) pairs, in order; '+' is a blank.
FormFields ParseFormFields(std::string_view text);

// The first field of that name, or null.
const std::string* FindField(const FormFields& fields, std::string_view name);

// `digits` lower-case hex digits from the system's random source.
std::string RandomHex(size_t digits);
