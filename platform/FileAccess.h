#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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
// the old file as it was. The temporary is a file made new under a name nothing
// has yet (X.sitedock-part, else X.sitedock-part-1, ...), so a file or link
// already there is never opened; `isReserved` may rule out more names (the
// full paths of files that are to come).
bool ReplaceFileContents(const std::string& utf8Path, const std::string& bytes, std::string& error,
                         const std::function<bool(const std::string&)>& isReserved = nullptr);
// Makes a file under a name that must not exist in any form (a link there is
// never followed) and writes `bytes` into it, flushed to disk. `bExists` tells
// a name that was taken from other failures.
bool WriteNewFile(const std::string& utf8Path, const std::string& bytes, bool& bExists,
                  std::string& error);
// Moves a file over another name in the same folder at once; a link at `to`
// is replaced, never followed.
bool MoveFileOver(const std::string& from, const std::string& to, std::string& error);
// Moves a file to a name in the same folder that must be free at that moment:
// whatever is at `to` (a file, a link) stays, and `bExists` tells so.
bool MoveFileToFreeName(const std::string& from, const std::string& to, bool& bExists,
                        std::string& error);
bool RemoveFile(const std::string& utf8Path);
// A file written piece by piece: made new under a name that must not exist in
// any form (a link there is never followed), as WriteNewFile does. -1, with
// `bExists` telling a name that was taken, on failure.
int CreateNewFile(const std::string& utf8Path, bool& bExists, std::string& error);
// Writes all `size` bytes at the file's end.
bool WriteToFile(int fd, const char* data, size_t size, std::string& error);
// Flushes the file to disk and closes it; it is closed even when that fails.
bool FinishNewFile(int fd, std::string& error);
// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const std::string& utf8Path);

// What a path names, looked at without following a link there.
enum class PathKind { Missing, File, Folder, Link, Other, Unreadable };
PathKind LookAtPath(const std::string& utf8Path);
// The file's size and modification time, following links; false for anything
// but a regular file. `changedNs`, when given, gets when its entry last changed
// (0 where the system does not tell it).
bool StatRegularFile(const std::string& utf8Path, uint64_t& size, int64_t& modifiedNs,
                     int64_t* changedNs = nullptr);
// The folder for the program's own state: %LOCALAPPDATA% on Windows,
// $XDG_STATE_HOME or ~/.local/state elsewhere; "" when there is none.
std::string UserStateFolder();
// The file `name` ("/"-separated) in Sitedock's own folder there, or in the
// temporary folder when the system names no state folder.
std::string StateFilePath(const std::string& name);

// Local paths are UTF-8 with the system's own separator between names: "\\" on
// Windows, where "/" separates them too.
char LocalSeparator();
bool IsLocalSeparator(char c);
// The text after the last separator.
std::string LocalFileName(const std::string& utf8Path);
// A path as the user typed it, in the system's own form: on Windows every
// "/" becomes "\\", so what is shown and sent is what Windows would write.
std::string NativeLocalPath(const std::string& utf8Path);
// The folder part: up to the last separator, without it ("" for a bare name).
std::string LocalFolderOf(const std::string& utf8Path);
// A whole file's bytes; false, with errno set, when it cannot be read.
bool ReadWholeFile(const std::string& utf8Path, std::string& bytes);
// Adds `bytes` at the end of the file, making it (owner-only on Linux) when
// it is not there; false when not all of them were written.
bool AppendToFile(const std::string& utf8Path, const std::string& bytes);
// `relative` ("/" between its names) under `folder`, in the system's form.
std::string JoinLocalPath(const std::string& folder, const std::string& relative);
// The process's current folder; "" when it cannot be read.
std::string CurrentFolder();
// Whether the system would read a name (one part of a path, not empty) as
// something other than a plain name in a folder: on Windows another
// separator, a drive or stream, a device, or a name it trims.
bool IsNameTheSystemReadsOtherwise(const std::string& part);
// The folder for temporary files; "" when there is none.
std::string TemporaryFolder();
// The user's own folder for files of the running session ($XDG_RUNTIME_DIR),
// else the temporary folder.
std::string UserRuntimeFolder();
// Makes one folder that must not be there in any form (a link is never
// followed), readable by its owner alone (Windows: the parent's rights).
// `bExists` tells a name that was taken.
bool MakeNewFolder(const std::string& utf8Path, bool& bExists, std::string& error);
// This process's id, and whether a process of that id runs (one the user may
// not look at counts as running).
int ThisProcessId();
bool IsProcessRunning(int pid);
// Leaves a file the program keeps readable by its owner alone (Windows: it
// keeps the rights of its folder).
void KeepToOwner(const std::string& utf8Path);
// The system's sentence for an errno value, in UTF-8 and without a line end.
std::string ErrnoText(int error);
// Empty when the path names a regular file (links followed), else why not,
// in UTF-8.
std::string RegularFileProblem(const std::string& utf8Path);

// One entry of a folder.
struct FolderEntry {
    std::string strName;
    bool bFolder = false;
    uint32_t nAttributes = 0; // Windows: the system's attribute bits; elsewhere none
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0; // since 1970, UTC
};
// Every entry but "." and "..", hidden ones too, in the order the system
// gives them. A link counts as what it leads to; one that leads nowhere as
// itself. False, with `entries` untouched, when the folder cannot be read.
bool ReadFolderEntries(const std::string& utf8Folder, std::vector<FolderEntry>& entries);

enum class FolderCheck { Folder, NotAFolder, Unreadable };
// Whether the path names a folder, and if so its absolute form with links
// resolved; the system's reason in `reason` when it cannot be read.
FolderCheck ResolveFolder(const std::string& utf8Path, std::string& resolved, std::string& reason);
