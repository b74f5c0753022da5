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

// Serves the site kept in `root`; a failure to start fails the test.
inline std::unique_ptr<CServiceEmulator> StartEmulatedService(const std::filesystem::path& root) {
    EmulatorOptions options;
    options.strRoot = root.string();
    options.strUser = kEmulatedUser;
    options.strPassword = kEmulatedPassword;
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
