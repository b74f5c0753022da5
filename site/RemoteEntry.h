#pragma once

#include <string>

// One row of a folder's listing: the checkbox value exactly as the page spells
// it, and the size cell as a short byte-size text.
struct RemoteEntry {
    std::string strName;
    std::string strSize;
};
