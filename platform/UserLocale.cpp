#include "platform/UserLocale.h"

#include "platform/Translation.h"

#include <clocale>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <langinfo.h>
#endif

namespace {

#ifndef _WIN32
bool IsCMessages(const char* pszName) {
    return std::strcmp(pszName, "C") == 0 || std::strcmp(pszName, "POSIX") == 0 ||
           std::strncmp(pszName, "C.", 2) == 0;
}

// Under C the program's own texts stay as written, in Chinese, while the C
// library and the toolkit would give theirs (a failure's cause, a stock
// button) in English: their messages take the language the program shows,
// where it is installed and the characters can be shown.
void MessagesInTheLanguageShown() {
    const char* pszMessages = std::setlocale(LC_MESSAGES, nullptr);
    if (!pszMessages || !IsCMessages(pszMessages) || !CatalogLanguage().empty() ||
        std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        return;
    const std::string before = pszMessages;
    for (const char* pszName : {"zh_CN.UTF-8", "zh_CN.utf8"}) {
        if (!std::setlocale(LC_MESSAGES, pszName))
            continue;
        // LANGUAGE counts outside C: it may name a catalog of the program's.
        if (!CatalogLanguage().empty())
            std::setlocale(LC_MESSAGES, before.c_str());
        return;
    }
}
#endif

} // namespace

void UseUserLocale() {
    // An environment naming a locale that is not installed leaves "C" in place.
    if (std::setlocale(LC_ALL, ""))
        std::setlocale(LC_NUMERIC, "C");
#ifndef _WIN32
    MessagesInTheLanguageShown();
#endif
}
