/*
 * Decodes a local name as UTF-8, or else byte by byte.
 */
#include "ui/DisplayText.h"

wxString LocalTextToDisplay(const std::string& text) {
    wxString shown = wxString::FromUTF8(text.data(), text.size());
    // FromUTF8 returns an empty string for invalid bytes.
    if (shown.empty() && !text.empty())
        shown = wxString::From8BitData(text.data(), text.size());
    return shown;
}
