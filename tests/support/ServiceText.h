#pragma once

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

// A UTF-8 name as the service holds it (its code page); a name it cannot hold fails the test.
inline std::string Service(const std::string& utf8) {
    std::string bytes;
    EXPECT_TRUE(Utf8ToService(utf8, bytes)) << utf8;
    return bytes;
}
