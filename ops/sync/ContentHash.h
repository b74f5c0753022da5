#pragma once

#include <string>
#include <string_view>

// SHA-256 as lower-case hex, the form the upload record keeps.
std::string HashBytes(std::string_view bytes);
// The hash of a local file's bytes; false with the system's reason in `error`.
bool HashFile(const std::string& path, std::string& hash, std::string& error);
// How many files HashFile has read in this process: what a comparison costs.
size_t FilesHashed();
