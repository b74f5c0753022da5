/*
 * Holds the text helpers behind the emulated pages and requests: strict decoding of service bytes,
 * HTML escaping, splitting of form text and random hex. The functions share no state.
 * ParseFormFields leaves its values as raw service bytes, so a caller picks one with FindField and
 * converts it with ServiceToUtf8Strict before using it as text.
 */
#include "tools/emulator/EmulatorText.h"

#include "platform/TextCodec.h"

#include <random>

bool ServiceToUtf8Strict(const std::string& bytes, std::string& utf8) {
    // The shared codec replaces bad bytes instead of failing; a value that does
    // not come back unchanged had some.
    std::string decoded = ServiceToUtf8(bytes);
    std::string back;
    if (!Utf8ToService(decoded, back) || back != bytes)
        return false;
    utf8.swap(decoded);
    return true;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

FormFields ParseFormFields(std::string_view text) {
    FormFields fields;
    size_t start = 0;
    // The text is split before decoding, so an escaped '&' or '=' stays inside its value. "a=1&&b"
    // gives ("a", "1") and ("b", ""); the empty item between is skipped.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        if (!item.empty()) {
            size_t eq = item.find('=');
            if (eq == std::string_view::npos)
                fields.emplace_back(PercentDecode(item, true), std::string());
            else
                fields.emplace_back(PercentDecode(item.substr(0, eq), true),
                                    PercentDecode(item.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return fields;
}

const std::string* FindField(const FormFields& fields, std::string_view name) {
    for (const auto& field : fields) {
        if (field.first == name)
            return &field.second;
    }
    return nullptr;
}

std::string RandomHex(size_t digits) {
    static const char kHex[] = "0123456789abcdef";
    std::random_device source;
    std::string out;
    out.reserve(digits);
    // One draw yields eight digits, lowest four bits first; 12 digits take two draws and leave
    // half of the second unused.
    while (out.size() < digits) {
        unsigned int bits = source();
        for (int i = 0; i < 8 && out.size() < digits; ++i, bits >>= 4)
            out += kHex[bits & 15];
    }
    return out;
}
