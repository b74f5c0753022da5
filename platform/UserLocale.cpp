#include "platform/UserLocale.h"

#include <clocale>

void UseUserLocale() {
    // An environment naming a locale that is not installed leaves "C" in place.
    if (std::setlocale(LC_ALL, ""))
        std::setlocale(LC_NUMERIC, "C");
}
