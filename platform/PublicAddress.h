#pragma once

#include <string>

// The public web address of a remote file: base + "/" + login name + "/" +
// folder part + file name. The login name is UTF-8; the folder part (empty for
// the root, else a path ending in "/") and the name are the service's bytes.
// Each path segment is percent-encoded as UTF-8, the way a browser sends it.
// A base without "http://" or "https://" is taken as a host name.
std::string MakePublicAddress(const std::string& strBase, const std::string& strLoginName,
                              const std::string& strFolderPart, const std::string& strFileName);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~").
std::string PercentEncodeSegment(const std::string& text);
