#pragma once

#include <string>
#include <vector>

// The desktop's file types (shared-mime-info through GIO). Names are UTF-8;
// only a name's extension counts, the file need not exist.

// The MIME type the desktop gives a file of this name ("application/octet-stream"
// when it knows none).
std::string GuessContentType(const std::string& fileName);

// The MIME type of every folder.
inline constexpr const char* kFolderContentType = "inode/directory";

// The icon theme's names for a MIME type, best first (a fallback chain that
// ends in a generic icon).
std::vector<std::string> ContentTypeIconNames(const std::string& contentType);

// The desktop's description of a MIME type in the user's language, or "" when
// it has none.
std::string ContentTypeDescription(const std::string& contentType);

// The same in `language` ("zh_CN", "en_US"; its language alone, "zh", will
// do), from the desktop's type files themselves: the lookup above takes the
// language of the environment, which may not be the window's. "" when the
// files have no description in that language.
std::string ContentTypeDescriptionIn(const std::string& contentType, const std::string& language);
