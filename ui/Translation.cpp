/*
 * Looks up the window's Chinese source texts in the program's catalog and fills in their
 * arguments. LoadTranslations installs the translations object that the lookups reach through wx's
 * global pointer; texts asked for earlier come back in Chinese.
 */
#include "ui/Translation.h"

#include <wx/intl.h>
#include <wx/translation.h>

#include <string>
#include <vector>

wxString Tr(const char* pszText) {
    return wxGetTranslation(wxString::FromUTF8(pszText), kCatalogDomain);
}

// The text is looked up with its %1 still in place, since that is the catalog's key, and filled in
// afterwards.
wxString TrWith(const char* pszText, std::initializer_list<wxString> args) {
    std::vector<std::string> arrArgs;
    for (const wxString& arg : args)
        arrArgs.push_back(arg.utf8_string());
    std::string result = FillArguments(Tr(pszText).utf8_string(), arrArgs);
    return wxString::FromUTF8(result);
}

wxString TrPlural(const char* pszOne, const char* pszMany, unsigned long n,
                  std::initializer_list<wxString> args) {
    std::vector<std::string> arrArgs;
    for (const wxString& arg : args)
        arrArgs.push_back(arg.utf8_string());
    // The count only picks the form; to appear in the text it must also be among the arguments.
    const wxString text = wxGetTranslation(wxString::FromUTF8(pszOne), wxString::FromUTF8(pszMany),
                                           static_cast<unsigned>(n), kCatalogDomain);
    return wxString::FromUTF8(FillArguments(text.utf8_string(), arrArgs));
}

namespace {

wxTranslations* s_pLoaded = nullptr;
wxString s_strLoadedLanguage;

} // namespace

wxString WindowLanguage() {
    // The kept pointer is only compared, so a replaced or removed translations object yields an
    // empty string.
    return wxTranslations::Get() && wxTranslations::Get() == s_pLoaded ? s_strLoadedLanguage
                                                                       : wxString();
}

void LoadTranslations(const wxString& language) {
    // The layers below the window name their failures through plain gettext.
    BindTextCatalog();
    auto* pTranslations = new wxTranslations;
    // wx takes ownership here and deletes the object set before.
    wxTranslations::Set(pTranslations);
    std::string folder = FindCatalogFolder();
    if (!folder.empty())
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(folder));
    wxString chosen = language;
    if (chosen.empty()) {
        // wx has rules of its own (the system's list of languages, English
        // under "C.UTF-8"): the window takes the catalog the rest of the
        // program reads.
        const std::string catalog = CatalogLanguage();
        chosen = catalog.empty() ? wxString("zh_CN") : wxString::FromUTF8(catalog);
    }
    // The language must be set before the catalogs are added, because adding one loads it for that
    // language.
    pTranslations->SetLanguage(chosen);
    s_pLoaded = pTranslations;
    s_strLoadedLanguage = chosen;
    pTranslations->AddStdCatalog();
    pTranslations->AddCatalog(kCatalogDomain, wxLANGUAGE_CHINESE_SIMPLIFIED);
}
