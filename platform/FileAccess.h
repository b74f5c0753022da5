#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Reading local files by their UTF-8 paths, the same on every platform. The
// functions set errno on failure, as the system's own calls do.

// A descriptor for reading (binary, not inherited), or -1.
int OpenFileForReading(const std::string& utf8Path);
// Reads up to `count` bytes at `offset`; the count read, 0 at the end, -1.
int64_t ReadFileAt(int fd, char* buffer, size_t count, int64_t offset);
void CloseFile(int fd);
// The file's size and last modification time.
bool ReadFileStamp(int fd, int64_t& size, timespec& modified);
