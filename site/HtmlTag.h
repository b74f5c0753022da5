#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One start tag of a page, read the way a browser reads it: names in any case,
// values in double quotes, single quotes or none. Nothing is decoded.
struct HtmlTag {
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };
    std::string_view name;
    std::vector<Attribute> attributes;
    // False when the page (or the limit) ended inside the tag: a browser then
    // reads all the rest as part of it.
    bool bEnded = false;

    // The first attribute of that name (ASCII, compared in any case), or null.
    const Attribute* Find(std::string_view attributeName) const;
};

// Reads the start tag whose '<' is at `at`, looking no further than `limit`.
// Returns the position after its '>'; `limit` when the tag does not end before
// it (bEnded false); npos when no tag starts there. Each byte is looked at once.
size_t ReadHtmlTag(std::string_view page, size_t at, size_t limit, HtmlTag& tag);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// "&amp;" (also "&#38;" and "&#x26;") read as '&': what a browser sends for
// an address written in a page.
std::string DecodeAmpersands(std::string_view text);

// Whether the page holds a log-in form: a form whose action ends in "login.jsp"
// and a password input, however the page spells them.
bool HoldsLoginForm(std::string_view page);
