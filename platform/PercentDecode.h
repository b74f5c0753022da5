#pragma once

#include <string>
#include <string_view>

// Turns every "%XX" (hex, either case) into its byte; anything else, a '%'
// without two hex digits included, is kept. With `plusIsBlank` a '+' is a
// blank, as in a form body.
std::string PercentDecode(std::string_view text, bool plusIsBlank = false);
