#pragma once

#include "platform/Translation.h"

#include <wx/string.h>

#include <initializer_list>

// The window's texts in the user's language: the Chinese source text (UTF-8)
// looked up in the program's catalog.
wxString Tr(const char* pszText);

// Tr with %1, %2... replaced by the arguments.
wxString TrWith(const char* pszText, std::initializer_list<wxString> args);

// TrWith in the form the language takes for the count n; `pszOne` and
// `pszMany` are the same Chinese text.
wxString TrPlural(const char* pszOne, const char* pszMany, unsigned long n,
                  std::initializer_list<wxString> args);

// Loads the catalogs for the user's language (or the one named, such as "en"):
// the program's own, with Chinese as the language of its message ids, and the
// toolkit's. Call after the locale is set.
void LoadTranslations(const wxString& language = wxString());

// The language the window's texts were loaded for ("en", "zh_CN"); empty
// before LoadTranslations, or once the translations are gone.
wxString WindowLanguage();
