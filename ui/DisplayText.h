#pragma once

#include <wx/string.h>

#include <string>

// A local path or name (the file system's bytes, normally UTF-8) as text to show.
// Bytes that are not UTF-8 are shown one character each rather than dropped.
wxString LocalTextToDisplay(const std::string& text);
