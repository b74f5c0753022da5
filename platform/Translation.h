#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// The program's texts are written in Chinese, the language of the message ids;
// a catalog per other language (share/locale/LANG/LC_MESSAGES/sitedock.mo)
// gives them in the user's language. No catalog: the Chinese texts.

inline constexpr const char* kCatalogDomain = "sitedock";

// Marks a text for the catalog where it is kept in a table; it is looked up
// where it is shown.
#define TR_NOOP(text) text

// The folder with the catalogs: share/locale beside the installed program,
// else the build tree's when the program runs from it. Empty when neither
// holds one.
std::string FindCatalogFolder();

// Points plain gettext at the program's catalogs (the command-line client and
// the texts of the layers below the window). Call after the locale is set.
void BindTextCatalog();

// The text in the user's language (UTF-8).
const char* Translate(const char* pszText);

// The language of the catalog Translate reads ("en"); empty when the texts
// stay as written. The window takes the same, so that its texts and those of
// the layers below come in one language, under "C" and "C.UTF-8" as well.
std::string CatalogLanguage();

// The text in the user's language with %1, %2... replaced by the arguments:
// a sentence keeps its words in the order the language wants them.
std::string TranslateWith(const char* pszText, std::initializer_list<std::string> args);

// As TranslateWith, in the form the language takes for the count n: `one`
// and `many` are the same Chinese text, which has one form.
std::string TranslatePlural(const char* pszOne, const char* pszMany, unsigned long n,
                            std::initializer_list<std::string> args);

// Where gettext takes the user's language from, for the systems without it.
struct LanguageChoice {
    std::string strLanguage; // LANGUAGE: a list, "en_GB:fr"
    std::string strLcAll, strLcMessages, strLang;
    std::string strSystem; // the user's language as the system names it, "en-US"
};
// The catalogs to try, best first ("en_US", "en"), as gettext chooses them.
// Empty for the "C" locale; the list ends where it reaches Chinese, the
// language the texts are written in.
std::vector<std::string> CatalogLanguages(const LanguageChoice& choice);

// Replaces %1, %2... in text by the arguments; other text is kept as it is.
std::string FillArguments(const std::string& text, const std::vector<std::string>& args);
