#pragma once

#include <wx/intl.h>
#include <wx/string.h>

// The window's texts are Chinese message ids in UTF-8, looked up in the
// program's catalog; the toolkit's own _() would read them in the C library's
// locale, which need not be UTF-8.
#undef _
#define _(text) wxGetTranslation(wxString::FromUTF8(text), "sitedock")
