#pragma once

#include "ops/sync/PublicRead.h"

#include <string>
#include <vector>

class CSiteManager;

// Told about each stored file as the mirror reaches it.
class IMirrorObserver {
public:
    virtual ~IMirrorObserver() = default;
    // `relative` is UTF-8 below the destination; `written` false: already identical.
    virtual void FileMirrored(const std::string& /*relative*/, bool /*written*/) {}
    virtual void FileFailed(const std::string& /*relative*/, const std::string& /*why*/) {}
};

struct MirrorOutcome {
    int nWritten = 0, nIdentical = 0, nFailed = 0;
    bool bComplete = false;               // every folder was listed
    std::vector<std::string> arrMessages; // UTF-8
};

// Reads every file of the site (the root and the folders the pages link to)
// through the public address into `dest` (UTF-8), leaving files that are already
// identical untouched. Each file is written beside its place and renamed in, so a
// failed read never damages the copy there. Needs a logged-in site.
MirrorOutcome MirrorSite(CSiteManager& site, const PublicSite& where, const std::string& dest,
                         IMirrorObserver* observer = nullptr);
