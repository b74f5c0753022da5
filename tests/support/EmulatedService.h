#pragma once

// For tests that run against the local emulation of the service (they link
// sitedock_emulator): a started emulator for member "ann" (password "pw"),
// and the file helpers they all need.
#include "tools/emulator/ServiceEmulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

inline constexpr const char* kEmulatedUser = "ann";
inline constexpr const char* kEmulatedPassword = "pw";

// Both ways the emulation writes its pages, for tests that must hold in each:
// INSTANTIATE_TEST_SUITE_P(PageStyles, Suite, kBothPageStyles, PageStyleTestName).
inline const auto kBothPageStyles = ::testing::Values(PageStyle::Classic, PageStyle::Spare);

inline void PrintTo(PageStyle style, std::ostream* out) {
    *out << PageStyleName(style);
}

inline std::string PageStyleTestName(const ::testing::TestParamInfo<PageStyle>& info) {
    return info.param == PageStyle::Spare ? "Spare" : "Classic";
}

// The running test's name as one folder name ("Name/Spare" holds a '/').
inline std::string PageStyleTestFolder() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        c = c == '/' ? '-' : c;
    return name;
}

// Serves the site kept in `root`; a failure to start fails the test.
inline std::unique_ptr<CServiceEmulator>
StartEmulatedService(const std::filesystem::path& root, PageStyle style = PageStyle::Classic) {
    EmulatorOptions options;
    options.strRoot = root.string();
    options.strUser = kEmulatedUser;
    options.strPassword = kEmulatedPassword;
    options.ePageStyle = style;
    auto service = std::make_unique<CServiceEmulator>(options);
    std::string error;
    EXPECT_TRUE(service->Start(&error)) << error;
    return service;
}

// The same bytes for the same seed, NUL and 0xFF among them.
inline std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
