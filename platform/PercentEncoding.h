#pragma once

#include <string>
#include <string_view>

// Percent-encodes every byte but ASCII letters and digits and those in `keep`,
// as "%XX" with upper-case hex.
std::string PercentEncode(std::string_view bytes, std::string_view keep = {});

// Turns every "%XX" (hex, either case) into its byte; anything else, a '%'
// without two hex digits included, is kept. With `plusIsBlank` a '+' is a
// blank, as in a form body.
std::string PercentDecode(std::string_view text, bool plusIsBlank = false);
