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

// Writing, for the copies the program keeps of the site. These fill `error`
// with the system's reason instead of setting errno.

// Creates the folder and every missing folder above it; `ownerOnly` makes
// the new ones readable by their owner alone (Windows: the parent's rights).
bool MakeFolderPath(const std::string& utf8Path, bool ownerOnly, std::string& error);
// Puts `bytes` in place of the file's contents all at once: written to a
// temporary beside it, flushed to disk, then moved over it. A failure leaves
// the old file as it was.
bool ReplaceFileContents(const std::string& utf8Path, const std::string& bytes,
                         std::string& error);
// The file's size and modification time, following links; false for anything
// but a regular file.
bool StatRegularFile(const std::string& utf8Path, uint64_t& size, int64_t& modifiedNs);
// The folder for the program's own state: %LOCALAPPDATA% on Windows,
// $XDG_STATE_HOME or ~/.local/state elsewhere; "" when there is none.
std::string UserStateFolder();

enum class FolderCheck { Folder, NotAFolder, Unreadable };
// Whether the path names a folder, and if so its absolute form with links
// resolved; the system's reason in `reason` when it cannot be read.
FolderCheck ResolveFolder(const std::string& utf8Path, std::string& resolved, std::string& reason);
