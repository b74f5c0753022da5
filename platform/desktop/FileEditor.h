#pragma once

#include <string>

// Opens a local file (UTF-8 path) in the desktop's editor for its type: the
// shell's "edit" verb on Windows, "open" where the type has none; elsewhere
// the default application of its type. "" once it was started, else why not
// (UTF-8); `bNoApplication` when nothing is registered for the type.
std::string OpenFileForEditing(const std::string& path, bool& bNoApplication);
