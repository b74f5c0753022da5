#pragma once

#include <filesystem>
#include <string>

// The program keeps paths in UTF-8; on Windows a path made from a plain
// string would be read in the ANSI code page instead.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
