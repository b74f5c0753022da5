#include "ops/check/PageEncoding.h"

PageEncoding ReadPageEncoding(std::string_view) {
    return {};
}
