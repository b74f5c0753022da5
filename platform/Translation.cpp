/*
 * Chooses the user's language, finds the catalog folder and gives the program's texts in that
 * language. Language settings pass through CatalogLanguages, which yields folder names in order of
 * preference; these are tried below the folder that CatalogFolder finds from the executable's
 * place. On Windows the first catalog that loads is kept in one static object for the whole run,
 * while elsewhere gettext does the lookup and must be bound first. Arguments are filled in after
 * the lookup, so the message id is the text with its %1 marks still in it.
 */
#include "platform/Translation.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

#include "platform/MessageCatalog.h"
#include "platform/WideText.h"
#else
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

// The catalog's text for the count n, or the one of the two given that fits.
const char* TranslateCount(const char* pszOne, const char* pszMany, unsigned long n);

namespace {

#ifdef _WIN32
std::filesystem::path ExecutableFolder() {
    std::wstring exe(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0)
            return std::filesystem::path();
        // A result equal to the buffer size means the path was cut, so the buffer doubles: from
        // 260 characters the eighth try has 33280, above the longest path Windows allows.
        if (n < exe.size()) {
            exe.resize(n);
            return std::filesystem::path(exe).parent_path();
        }
        exe.resize(exe.size() * 2);
    }
    return std::filesystem::path();
}

// The wide path is converted explicitly, because path.string() would give the system's code page
// here instead of UTF-8.
std::string PathText(const std::filesystem::path& path) {
    return WideToUtf8(path.native());
}

// Beside the installed program (the installer puts them there), then where
// the build tree has them, one or two folders above the programs.
const char* const kCatalogFolders[] = {"locale", "../share/locale", "../../share/locale"};
#else
std::filesystem::path ExecutableFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}

// Installed: PREFIX/bin and PREFIX/share/locale. In the build tree the
// programs sit one or two folders below the build folder's share/locale.
const char* const kCatalogFolders[] = {"../share/locale", "../../share/locale"};
#endif

bool HoldsCatalog(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that does not exist sets the error and gives an empty iteration, so it counts as
    // holding no catalog. An existing folder without one is passed over as well, and the search
    // goes on.
    for (const auto& language : std::filesystem::directory_iterator(folder, error)) {
        std::error_code missing;
        if (std::filesystem::is_regular_file(
                language.path() / "LC_MESSAGES" / (std::string(kCatalogDomain) + ".mo"), missing))
            return true;
    }
    return false;
}

std::filesystem::path CatalogFolder() {
    std::filesystem::path exeFolder = ExecutableFolder();
    if (exeFolder.empty())
        return exeFolder;
    for (const char* relative : kCatalogFolders) {
        // Works on the text alone: "/opt/x/bin" with "../share/locale" becomes
        // "/opt/x/share/locale".
        std::filesystem::path folder = (exeFolder / relative).lexically_normal();
        if (HoldsCatalog(folder))
            return folder;
    }
    return std::filesystem::path();
}

// Only the plain C locale sets LANGUAGE aside; "C.UTF-8" does not, as with glibc.
bool IsCLocale(const std::string& name) {
    return name == "C" || name == "POSIX";
}

// The system's "en-US" or "zh-Hans-CN" in gettext's form: "en_US", "zh_CN".
std::string GettextName(const std::string& systemName) {
    std::string language, region;
    size_t start = 0;
    for (size_t end = 0; start <= systemName.size(); start = end + 1) {
        end = std::min(systemName.find('-', start), systemName.size());
        std::string part = systemName.substr(start, end - start);
        // The first part is the language. A later part is a region if it has two characters, or
        // three starting with a digit ("es-419" gives "es_419"); a script such as "Hans" fits
        // neither and is dropped.
        if (language.empty())
            language = part;
        else if (part.size() == 2 ||
                 (part.size() == 3 && std::isdigit(static_cast<unsigned char>(part[0]))))
            region = part;
    }
    return region.empty() ? language : language + "_" + region;
}

// language[_TERRITORY][.codeset][@modifier] → the folders gettext tries for
// it, most specific first; catalogs here never name a codeset.
void AddVariants(const std::string& name, std::vector<std::string>& languages) {
    // The parts are cut from the end backwards, and modifier and territory keep their "@" and "_"
    // so that they can simply be joined again. "sr_RS.UTF-8@latin" leaves "sr", "_RS" and
    // "@latin", and gives sr_RS@latin, sr@latin, sr_RS, sr.
    std::string rest = name, modifier, territory;
    if (size_t at = rest.find('@'); at != std::string::npos) {
        modifier = rest.substr(at);
        rest.erase(at);
    }
    if (size_t dot = rest.find('.'); dot != std::string::npos)
        rest.erase(dot);
    if (size_t underscore = rest.find('_'); underscore != std::string::npos) {
        territory = rest.substr(underscore);
        rest.erase(underscore);
    }
    // A name is a folder below the catalogs, never a path elsewhere.
    if (rest.empty() || IsCLocale(rest) || name.find_first_of("/\\") != std::string::npos ||
        name.find("..") != std::string::npos)
        return;
    std::vector<std::string> variants;
    if (!territory.empty() && !modifier.empty())
        variants.push_back(rest + territory + modifier);
    if (!modifier.empty())
        variants.push_back(rest + modifier);
    if (!territory.empty())
        variants.push_back(rest + territory);
    variants.push_back(rest);
    // A name already listed keeps its earlier, better place: "en_GB:en_US" gives en_GB, en, en_US.
    for (std::string& variant : variants)
        if (std::find(languages.begin(), languages.end(), variant) == languages.end())
            languages.push_back(std::move(variant));
}

} // namespace

std::vector<std::string> CatalogLanguages(const LanguageChoice& choice) {
    std::string locale;
    // The first variable that is not empty decides, in gettext's order; the system's own language
    // counts only when all three are empty.
    for (const std::string* value : {&choice.strLcAll, &choice.strLcMessages, &choice.strLang}) {
        if (!value->empty()) {
            locale = *value;
            break;
        }
    }
    if (locale.empty())
        locale = GettextName(choice.strSystem);
    std::vector<std::string> languages;
    if (locale.empty() || IsCLocale(locale))
        return languages;
    // LANGUAGE is a list of choices, and it counts only outside the C locale.
    std::string list = choice.strLanguage.empty() ? locale : choice.strLanguage;
    // The end is held to the list's size, so the last entry needs no colon after it. Empty
    // entries, as in "en::fr", add nothing.
    for (size_t start = 0, end = 0; start <= list.size(); start = end + 1) {
        end = std::min(list.find(':', start), list.size());
        AddVariants(list.substr(start, end - start), languages);
    }
    // Everything from plain "zh" on is dropped, since the untranslated texts serve from there. A
    // regional name before it stays: "zh_TW:en" leaves only zh_TW.
    if (auto zh = std::find(languages.begin(), languages.end(), "zh"); zh != languages.end())
        languages.erase(zh, languages.end());
    return languages;
}

std::string FindCatalogFolder() {
    std::filesystem::path folder = CatalogFolder();
    return folder.empty() ? std::string() : PathText(folder);
}

namespace {

std::filesystem::path CatalogFile(const std::filesystem::path& folder,
                                  const std::string& language) {
    return folder / language / "LC_MESSAGES" / (std::string(kCatalogDomain) + ".mo");
}

} // namespace

#ifdef _WIN32
// Windows has no gettext: the catalog of the user's language is read here.
namespace {

// An unset variable reads as an empty one, which CatalogLanguages passes over.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The display language comes before the regional format, as the two can differ. The lengths
// returned count the closing NUL, so 1 means an empty name and n - 1 is the text.
std::string UserLanguageName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID ui = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    int n = ::LCIDToLocaleName(ui, name, LOCALE_NAME_MAX_LENGTH, 0);
    if (n <= 1)
        n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    return n > 1 ? WideToUtf8(name, static_cast<size_t>(n - 1)) : std::string();
}

// A loaded catalog with the folder name it came from; the name stays empty when none was loaded.
struct UserCatalog {
    CMessageCatalog catalog;
    std::string strLanguage;
};

const UserCatalog& TheUserCatalog() {
    // The initialiser runs once, even if several threads arrive together, and later changes to the
    // environment have no effect.
    static const UserCatalog user = [] {
        UserCatalog found;
        const std::filesystem::path folder = CatalogFolder();
        if (folder.empty())
            return found;
        const LanguageChoice choice{Environment("LANGUAGE"), Environment("LC_ALL"),
                                    Environment("LC_MESSAGES"), Environment("LANG"),
                                    UserLanguageName()};
        for (const std::string& language : CatalogLanguages(choice)) {
            // A damaged or absent file does not end the search: a failed Load leaves the catalog
            // empty, ready for the next name.
            if (found.catalog.Load(PathText(CatalogFile(folder, language)))) {
                found.strLanguage = language;
                break;
            }
        }
        return found;
    }();
    return user;
}

} // namespace

void BindTextCatalog() {
    // Read once, before any worker asks for a text.
    TheUserCatalog();
}

// Without a translation the caller's own pointer comes back, so the result may live no longer than
// the argument.
const char* Translate(const char* pszText) {
    const char* translation = TheUserCatalog().catalog.Find(pszText);
    return translation ? translation : pszText;
}

// Only the singular text is the key for the lookup; pszMany serves when there is no translation
// and n is not 1.
const char* TranslateCount(const char* pszOne, const char* pszMany, unsigned long n) {
    const char* translation = TheUserCatalog().catalog.FindPlural(pszOne, n);
    return translation ? translation : n == 1 ? pszOne : pszMany;
}

std::string CatalogLanguage() {
    return TheUserCatalog().strLanguage;
}
#else
void BindTextCatalog() {
    std::string folder = FindCatalogFolder();
    if (!folder.empty())
        bindtextdomain(kCatalogDomain, folder.c_str());
    // Asks for UTF-8 whatever character set the locale uses; otherwise gettext would convert the
    // texts to the locale's.
    bind_textdomain_codeset(kCatalogDomain, "UTF-8");
}

const char* Translate(const char* pszText) {
    return dgettext(kCatalogDomain, pszText);
}

const char* TranslateCount(const char* pszOne, const char* pszMany, unsigned long n) {
    return dngettext(kCatalogDomain, pszOne, pszMany, n);
}

std::string CatalogLanguage() {
    // As gettext chooses: LANGUAGE, then the locale the program runs in.
    const char* language = std::getenv("LANGUAGE");
    // A null name only asks for the current setting. It already reflects LC_ALL and LANG, so those
    // fields stay empty below.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    const LanguageChoice choice{language ? language : "", "", messages ? messages : "", "", ""};
    const std::filesystem::path folder = CatalogFolder();
    if (folder.empty())
        return std::string();
    for (const std::string& name : CatalogLanguages(choice)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(CatalogFile(folder, name), error))
            return name;
    }
    return std::string();
}
#endif

std::string TranslateWith(const char* pszText, std::initializer_list<std::string> args) {
    return FillArguments(Translate(pszText), std::vector<std::string>(args));
}

// The count only selects the form; to appear in the sentence it must also be among the arguments.
std::string TranslatePlural(const char* pszOne, const char* pszMany, unsigned long n,
                            std::initializer_list<std::string> args) {
    return FillArguments(TranslateCount(pszOne, pszMany, n), std::vector<std::string>(args));
}

// One pass over the text, so a "%2" inside an argument is not replaced in turn. Only one digit is
// read: "%12" is the first argument followed by "2". A number beyond the arguments stays as
// written.
std::string FillArguments(const std::string& text, const std::vector<std::string>& args) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            size_t n = static_cast<size_t>(text[i + 1] - '1');
            if (n < args.size()) {
                result += args[n];
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}
