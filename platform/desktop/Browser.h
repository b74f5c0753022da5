#pragma once

#include <string>

// Opens a web address (http or https, already well-formed and percent-encoded)
// in the user's browser. False when it is not such an address or no browser
// could be started.
bool OpenInBrowser(const std::string& url);

// True for an "http://" or "https://" address made only of printable ASCII
// without blanks, quotes, backslashes or angle brackets.
bool IsWebAddress(const std::string& url);
