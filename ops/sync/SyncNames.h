#pragma once

#include "ops/RemoteFolder.h"
#include "ops/sync/UploadRecord.h"

#include <optional>
#include <string>

class CSiteManager;

// The folder part of a folder text: empty for "Root", else the text itself.
inline std::string FolderPart(const std::string& folder) {
    return CRemoteFolder::FromText(folder).FolderPart();
}

// A checkbox value with the page's references read (see RemoteEntry); the
// listing already holds names read so.
std::string DecodeEntities(const std::string& text);

// A name for a message or a listing line: a NUL (a listed name may hold one)
// is written as \x00, so that nothing after it is cut off; other bytes are
// left to the display, which knows whether it is a terminal.
std::string ShownName(const std::string& utf8);

// The record's key for a file of a remote folder, for the site's member host and account.
RecordKey MakeRecordKey(const CSiteManager& site, const std::string& folder,
                        const std::string& name);

// Whether a relative path made of remote names ("/" between them) may become
// local path components: none may lead elsewhere or mean something else to
// the local system (on Windows: drives, streams, devices, trimmed names).
bool IsSafeLocalRelative(const std::string& path);

// Synchronized browsing: a site's local folder and remote folder stand for
// each other, and so do the folders at the same path of names below them.
struct FolderPair {
    std::string strLocal; // UTF-8, the system's separators
    CRemoteFolder remote;
};
enum class FolderSide { Local, Remote };
// The folder on the other side that stands for `folder` of side `from`: a
// local path (UTF-8) for a remote folder part (service bytes, "" for the
// root, else ending in "/"), a remote folder part for a local path. Names go
// over by the service's code page and must come back the same; a remote name
// that would mean something else to the local system goes nowhere. Where
// `bIgnoresCase`, the local base is found below in any case. Empty when
// `folder` is not the base or below it, or a name cannot go over.
std::optional<std::string> MatchingFolder(const FolderPair& pair, FolderSide from,
                                          const std::string& folder, bool bIgnoresCase);
