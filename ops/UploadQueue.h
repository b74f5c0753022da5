#pragma once

// The rows of the upload queue and the marks on the listing's rows.
#include "ops/RemoteFolder.h"
#include "ops/sync/Publisher.h"
#include "site/RemoteEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class UploadState {
    Waiting,
    Sending,
    Done,
    Failed,
    Unknown, // it may have reached the service, and nothing proves yet whether it kept it
    Aborted, // the user ended its upload: not failed, and sent again only by Retry
};

// What a download's row in the queue came to.
enum class DownloadOutcome {
    Reading,
    Downloaded,
    Same,     // the local file already held these bytes
    Kept,     // the local file was kept without a question (a link, a case clash, the default)
    Replaced, // the user chose to replace the local file
    KeptBoth, // the user chose to keep both: saved beside it under a free name
    Skipped,  // the user chose to keep the local file
    Failed,
};

// One queued upload, or one file a download read.
struct UploadItem {
    std::string strLocalPath; // the file system's encoding
    std::string strFileName;  // the part of the path after its last "/"
    CRemoteFolder folder;
    UploadState state = UploadState::Waiting;
    std::string strFailure; // UTF-8: why it failed, or why its outcome is unknown
    int nPercent = -1;      // -1 until its first upload starts; kept when one fails
    int64_t nBytesSent = 0;
    int64_t nTotal = 0;
    // Unknown: what a later listing of its own folder needs to settle it.
    std::optional<SentUpload> pendingProof;
    // Unknown only until the listing its run takes next: sent, its proof
    // on the way. Not kept: a run killed meanwhile leaves it unknown.
    bool bAwaitingProof = false;
    // Set on a download's row: strLocalPath is where it goes (UTF-8), strFileName
    // the path below the download's folder, strFailure why it failed or was kept.
    // No run sends it and the queue's file never keeps it: a download killed
    // half-way leaves no half file to resume from, and the next one cleans up.
    std::optional<DownloadOutcome> download;
};

// A deletion the plan chose in a folder other than the listing's; its rows
// cannot carry the mark.
struct PlannedDeletion {
    CRemoteFolder folder;
    std::string strName;     // the service's bytes, as listed
    std::string strWithheld; // UTF-8: why the last run held it back, or ""
};

// The mark on a remote entry: nothing, delete, or a new path from the site's root.
struct PendingOperation {
    enum class Kind { None, Delete, Move };
    Kind kind = Kind::None;
    std::string strTargetPath; // service bytes, starts with "/"; for Move only
    // The cell keeps the delete mark's red on white once it was so marked.
    bool bDeleteColours = false;
    // Chosen by a comparison: not sent once the run met an error.
    bool bPlanned = false;
    // UTF-8: why the last run held this planned deletion back, or "".
    std::string strWithheld;
};

struct RemoteRow {
    RemoteEntry entry; // name and size text as the listing gave them
    PendingOperation operation;
};

// The last folder listed: its rows always belong to `folder`.
struct RemoteListing {
    CRemoteFolder folder;
    std::vector<RemoteRow> rows;
    // The folders below the root the page linked to, each ending in "/", in page order.
    std::vector<std::string> arrFolders;
};
