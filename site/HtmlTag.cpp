#include "site/HtmlTag.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           EqualsIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

const HtmlTag::Attribute* HtmlTag::Find(std::string_view attributeName) const {
    for (const Attribute& attribute : attributes)
        if (EqualsIgnoringCase(attribute.name, attributeName))
            return &attribute;
    return nullptr;
}

size_t ReadHtmlTag(std::string_view page, size_t at, size_t limit, HtmlTag& tag) {
    limit = std::min(limit, page.size());
    tag.name = {};
    tag.attributes.clear();
    tag.bEnded = false;
    if (at + 1 >= limit || page[at] != '<' || !IsLetter(page[at + 1]))
        return npos;
    size_t i = at + 1;
    while (i < limit && !IsSpace(page[i]) && page[i] != '>' && page[i] != '/')
        ++i;
    tag.name = page.substr(at + 1, i - at - 1);
    while (i < limit) {
        char c = page[i];
        if (c == '>') {
            tag.bEnded = true;
            return i + 1;
        }
        if (IsSpace(c) || c == '/') {
            ++i;
            continue;
        }
        size_t nameStart = i;
        while (i < limit && !IsSpace(page[i]) && page[i] != '>' && page[i] != '=' &&
               !(page[i] == '/' && i + 1 < limit && page[i + 1] == '>'))
            ++i;
        HtmlTag::Attribute attribute{page.substr(nameStart, i - nameStart), {}};
        size_t afterName = i;
        while (i < limit && IsSpace(page[i]))
            ++i;
        if (i < limit && page[i] == '=') {
            ++i;
            while (i < limit && IsSpace(page[i]))
                ++i;
            if (i < limit && (page[i] == '"' || page[i] == '\'')) {
                const char* close = static_cast<const char*>(
                    std::memchr(page.data() + i + 1, page[i], limit - i - 1));
                if (close == nullptr)
                    return limit;
                size_t end = static_cast<size_t>(close - page.data());
                attribute.value = page.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                size_t valueStart = i;
                while (i < limit && !IsSpace(page[i]) && page[i] != '>')
                    ++i;
                attribute.value = page.substr(valueStart, i - valueStart);
            }
        } else {
            i = afterName; // a name without a value; what follows is the next name
        }
        tag.attributes.push_back(attribute);
    }
    return limit;
}

std::string DecodeAmpersands(std::string_view text) {
    static constexpr std::string_view kSpellings[] = {"&amp;", "&#38;", "&#x26;", "&#X26;"};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        if (text[i] == '&')
            for (std::string_view spelling : kSpellings)
                if (EqualsIgnoringCase(text.substr(i, spelling.size()), spelling))
                    length = spelling.size();
        out += '&';
        if (length == 0)
            out.back() = text[i], length = 1;
        i += length;
    }
    return out;
}

bool HoldsLoginForm(std::string_view page) {
    bool loginForm = false, passwordInput = false;
    HtmlTag tag;
    for (size_t at = page.find('<'); at != npos && !(loginForm && passwordInput);
         at = page.find('<', at + 1)) {
        // Only two tag names matter: the rest is passed over without reading.
        if (at + 6 > page.size() || !(EqualsIgnoringCase(page.substr(at + 1, 4), "form") ||
                                      EqualsIgnoringCase(page.substr(at + 1, 5), "input")))
            continue;
        size_t end = ReadHtmlTag(page, at, page.size(), tag);
        if (end == npos)
            continue;
        if (!tag.bEnded)
            break;
        if (EqualsIgnoringCase(tag.name, "form")) {
            const HtmlTag::Attribute* action = tag.Find("action");
            if (action != nullptr) {
                std::string_view target =
                    action->value.substr(0, action->value.find_first_of("?#"));
                loginForm = loginForm || EndsWithIgnoringCase(target, "login.jsp");
            }
        } else if (EqualsIgnoringCase(tag.name, "input")) {
            const HtmlTag::Attribute* type = tag.Find("type");
            const HtmlTag::Attribute* name = tag.Find("name");
            passwordInput = passwordInput ||
                            (type != nullptr && EqualsIgnoringCase(type->value, "password")) ||
                            (name != nullptr && EqualsIgnoringCase(name->value, "password"));
        }
        at = end - 1;
    }
    return loginForm && passwordInput;
}
