#pragma once

#include <string>

// One row of a folder's listing and the size cell as a short byte-size text.
// The page writes '"' and '>' in a checkbox value as "&quot;" and "&gt;" and
// nothing else as a reference (a '&' stays as it is), so "a&gt;" may be "a>"
// or itself; the row's name cell, which writes every '&' as "&amp;", tells.
// `strName` is the name the service holds, which is matched with local names,
// shown and sent back in requests; `strSpelled` is the value as the page
// spells it where that differs, else empty.
struct RemoteEntry {
    std::string strName;
    std::string strSize;
    std::string strSpelled = {};
};

// The name a checkbox value spells, by the page's rule above.
std::string ListedNameOf(const std::string& spelled);
