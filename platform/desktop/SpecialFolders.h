#pragma once

#include <string>

// The user's documents folder (the desktop's XDG documents folder, or the
// home folder where none is set).
std::string GetDocumentsFolder();

// The folder where the desktop mounts network locations
// ($XDG_RUNTIME_DIR/gvfs); "" when the session has no runtime folder.
std::string GetNetworkFolder();
