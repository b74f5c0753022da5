#include "platform/Translation.h"

#ifndef _WIN32
#include <libintl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

bool HoldsCatalog(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& language : std::filesystem::directory_iterator(folder, error)) {
        std::error_code missing;
        if (std::filesystem::is_regular_file(
                language.path() / "LC_MESSAGES" / (std::string(kCatalogDomain) + ".mo"), missing))
            return true;
    }
    return false;
}

} // namespace

std::string FindCatalogFolder() {
    std::filesystem::path exeFolder = ExecutableFolder();
    if (exeFolder.empty())
        return std::string();
    // Installed: PREFIX/bin and PREFIX/share/locale. In the build tree the
    // programs sit one or two folders below the build folder's share/locale.
    for (const char* up : {"..", "../.."}) {
        std::filesystem::path folder = (exeFolder / up / "share" / "locale").lexically_normal();
        if (HoldsCatalog(folder))
            return folder.string();
    }
    return std::string();
}

#ifdef _WIN32
// Missing on Windows: MinGW has no gettext here, so the catalogs are not read
// and the texts stay as written (Chinese) whatever the user's language.
void BindTextCatalog() {}

const char* Translate(const char* pszText) {
    return pszText;
}
#else
void BindTextCatalog() {
    std::string folder = FindCatalogFolder();
    if (!folder.empty())
        bindtextdomain(kCatalogDomain, folder.c_str());
    bind_textdomain_codeset(kCatalogDomain, "UTF-8");
}

const char* Translate(const char* pszText) {
    return dgettext(kCatalogDomain, pszText);
}
#endif

std::string TranslateWith(const char* pszText, std::initializer_list<std::string> args) {
    return FillArguments(Translate(pszText), std::vector<std::string>(args));
}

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
