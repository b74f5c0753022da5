#pragma once

#include "ops/RemoteFolder.h"
#include "ops/sync/UploadRecord.h"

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
