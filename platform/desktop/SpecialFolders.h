#pragma once

#include <string>

// The user's documents folder (the desktop's XDG documents folder, or the
// home folder where none is set).
std::string GetDocumentsFolder();

// The folder where the desktop mounts network locations
// ($XDG_RUNTIME_DIR/gvfs; on Windows the network shortcuts, CSIDL_NETHOOD);
// "" when there is none.
std::string GetNetworkFolder();

#ifndef _WIN32
// Whether the desktop can show its own view of the network: GIO knows the
// "network" scheme and some application opens folders (the file manager).
bool HasNetworkView();
// Opens that view; "" when it went, else the reason it did not.
std::string OpenNetworkView();
#endif

// A local path from a "file://" address (what pasting a file from a file
// manager may give); any other text unchanged.
std::string LocalPathFromPastedText(const std::string& text);
