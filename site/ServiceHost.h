#pragma once

#include <string>

// Whether the login may follow its redirect to `url` with the session: only to
// a host of the member host's registrable domain ("members.example.com" may go
// to "www.example.com"), or, when the member host is an address or a name with
// no registrable domain (an IP address, "localhost"), to that same host and port.
// `memberHost` is "host" or "host:port".
bool IsWithinService(const std::string& memberHost, const std::string& url);
