#include "ops/check/CssScanner.h"

std::vector<CssReference> ScanCssReferences(std::string_view) {
    return {};
}
