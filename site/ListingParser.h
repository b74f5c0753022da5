#pragma once

#include "site/RemoteEntry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What one site manager page says: its rows, the delete link's two fragments,
// the folders it links to, and the marks that tell a folder listing from any
// other page.
struct ListingPage {
    std::vector<RemoteEntry> arrEntries;
    std::string strDeletePrefix, strDeleteSuffix;
    std::vector<std::string> arrFolders; // below the root, each ending in "/", in page order

    size_t nRows = 0;                 // checkbox rows, named or not
    bool bTableEndsAfterRows = false; // a "</table>" follows the last row
    bool bDeleteScript = false;       // "function delfunc" with its "document.location"
    bool bSiteManagerLink = false;    // a link to a site manager page
};

ListingPage ReadListingPage(std::string_view page);

enum class ListingVerdict {
    Listing,
    NotAListing, // none of the marks of a listing: another page
    Incomplete,  // rows whose table never ends: a page cut short
};
ListingVerdict JudgeListing(const ListingPage& page);

// How many bytes the searches of the last ReadListingPage on this thread looked
// at: the parser's work, which must stay within a small multiple of the page.
size_t ListingSearchedBytes();
