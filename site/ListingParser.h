#pragma once

#include <cstddef>

// How many bytes the searches of the last ParseListing on this thread looked
// at: the parser's work, which must stay within a small multiple of the page.
size_t ListingSearchedBytes();
