#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One address a page refers to, as the page spells it (character references read).
struct PageLink {
    std::string strLink;
    int nLine = 0; // 1-based
};

struct PageLinks {
    std::vector<PageLink> arrLinks;  // in the order they appear; <base href> not among them
    std::vector<std::string> arrIds; // every id, and the name of every <a name>
    bool bHasBase = false;           // the first <base href>, which the links are read against
    PageLink base;
    // The page's elements nest deeper than kMaxPageNesting: it was not parsed
    // (the parser's work grows with the square of the depth), nothing above is known.
    bool bTooDeep = false;
};

// Browsers stop nesting elements about this deep (deeper ones become siblings).
inline constexpr size_t kMaxPageNesting = 512;

// The links of an HTML page: href, src, srcset candidates, poster and
// background of the elements that load or lead to them, and the url() and
// @import references of its style elements and style attributes. One parse,
// after a scan of the tags that tells a page nested too deeply to parse.
PageLinks ReadPageLinks(std::string_view html);

// The addresses of a srcset value with the offset each starts at; the width
// and density descriptors are left out.
std::vector<std::pair<std::string, size_t>> SrcsetUrls(std::string_view srcset);
