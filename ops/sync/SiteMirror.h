#pragma once

#include "ops/sync/PublicRead.h"
#include "platform/FolderCase.h"

#include <string>
#include <vector>

class CSiteManager;
class CMirrorRecord;

// What the mirror does with one stored file.
enum class MirrorStep {
    New,       // no local file there: saved
    Replace,   // the local file still held what the mirror last wrote: replaced
    Overwrite, // the local file was the user's, replaced as --overwrite asked
    Identical, // the local file already holds these bytes: left alone
    Conflict,  // the local file is the user's (edited, or never written by the mirror): kept
};

struct MirrorOptions {
    bool bOverwrite = false; // replace local files that differ, the user's too
    bool bDryRun = false;    // read and decide, but change no file and no record
    LocalNameCase nameCase = LocalNameCase::Probe;
    // Only these files and folders of the site, each a path from the root in the
    // service's code page ("/a.htm", "/img" or "/img/"), saved under the
    // destination by their own name, a folder with all below it. Empty: the whole
    // site, each file at its path from the root.
    std::vector<std::string> arrSelection;
    // What the run met of the public address; none: the mirror is a run of its own.
    CPublicReadRun* pPublicRead = nullptr;
};

// What becomes of a local file of the user's that differs from the stored one.
enum class DifferingFileChoice {
    Keep,     // left as it is; the stored file is not saved
    Replace,  // written over, as --overwrite does
    KeepBoth, // left as it is; the stored file saved beside it under a free name
};

// Told about each stored file as the mirror reaches it.
class IMirrorObserver {
public:
    virtual ~IMirrorObserver() = default;
    // `relative` is UTF-8 below the destination. In a dry run, what would be done.
    virtual void FileMirrored(const std::string& /*relative*/, MirrorStep /*step*/) {}
    virtual void FileFailed(const std::string& /*relative*/, const std::string& /*why*/) {}
    // Not saved: a file the mirror already took has the same name but for its
    // case (`kept`), and the local file system cannot hold both. Counted as a conflict.
    virtual void FileClashed(const std::string& /*relative*/, const std::string& /*kept*/) {}
    // Kept: `link` (UTF-8, below the destination) on the way is a link or no
    // folder, and nothing is written through it. Counted as a conflict.
    virtual void FileBehindLink(const std::string& relative, const std::string& /*link*/) {
        FileMirrored(relative, MirrorStep::Conflict);
    }
    // The read of this file begins.
    virtual void FileStarting(const std::string& /*relative*/) {}
    // The bytes of the file in hand read so far, and the most its listed size
    // allows; on the mirror's thread, as they come.
    virtual void FileProgress(const std::string& /*relative*/, uint64_t /*read*/,
                              uint64_t /*listed*/) {}
    // The local file at `relative` is a plain file of the user's and differs
    // from the `size` bytes read. Never asked in a dry run, with bOverwrite,
    // for a link or for a case clash: those are kept (or replaced) as always.
    virtual DifferingFileChoice LocalFileDiffers(const std::string& /*relative*/,
                                                 uint64_t /*size*/) {
        return DifferingFileChoice::Keep;
    }
    // KeepBoth: the stored file was saved as `savedAs` (UTF-8, below the
    // destination, in the folder of `relative`); the user's file is untouched.
    virtual void FileSavedBeside(const std::string& /*relative*/, const std::string& savedAs) {
        FileMirrored(savedAs, MirrorStep::New);
    }
    // True ends the mirror before its next file, incomplete.
    virtual bool Stopping() { return false; }
};

struct MirrorOutcome {
    int nWritten = 0, nIdentical = 0, nConflicts = 0, nFailed = 0;
    int nCaseClashes = 0;   // of the conflicts, names only their case set apart
    int nNotRead = 0;       // of the failures, passed over once the public address had failed
    bool bComplete = false; // every folder was listed
    std::vector<std::string> arrMessages; // UTF-8
};

// Reads every file of the site (or of the selection) (the root and the folders the pages link to)
// through the public address into `dest` (UTF-8). A local file is replaced only
// while it holds what the mirror last wrote there (as `record` tells), unless
// `options` says to overwrite; a read that is not whole, or not of the listed
// size, replaces nothing. Each file is written beside its place and renamed in.
// The observer decides about a user's plain file that differs; by default it is kept.
// Needs a logged-in site.
MirrorOutcome MirrorSite(CSiteManager& site, const PublicSite& where, const std::string& dest,
                         CMirrorRecord& record, const MirrorOptions& options = {},
                         IMirrorObserver* observer = nullptr);
