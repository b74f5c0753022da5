#pragma once

#include "ops/EditedFiles.h"
#include "ops/check/SiteCheck.h"
#include "ops/sync/FolderComparison.h"
#include "ops/sync/SiteMirror.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A download met a local file of the user's that differs from the site's.
struct DifferingFileQuestion {
    std::string strLocalPath; // UTF-8
    std::string strRelative;  // UTF-8, below the download's folder
    uint64_t nSiteBytes = 0;  // what the site's copy holds
};
struct DifferingFileAnswer {
    DifferingFileChoice choice = DifferingFileChoice::Keep;
    bool bForTheRest = false; // the same for the rest of this download, unasked
};

// How the session reaches its window (or a test). PostToUiThread may be called
// from any thread; everything else is called on the UI thread.
class ISessionEvents {
public:
    virtual ~ISessionEvents() = default;
    // Runs `task` on the UI thread later, in the order posted.
    virtual void PostToUiThread(std::function<void()> task) = 0;
    virtual void OnUploadsAppended(size_t /*first*/, size_t /*count*/) {}
    // `rows`: the former indices, ascending.
    virtual void OnUploadsRemoved(const std::vector<size_t>& /*rows*/) {}
    virtual void OnUploadChanged(size_t /*row*/) {}
    // The listing was replaced or its marks cleared: every row anew.
    virtual void OnListingChanged() {}
    virtual void OnRemoteRowChanged(size_t /*row*/) {}
    // A comparison has ended (complete or not), with the check of its local
    // folder; `pCheck` is null when the comparison failed before it was made
    // (the login failed, the run was stopped). OnRunEnded follows.
    virtual void OnComparisonEnded(const FolderComparison& /*comparison*/,
                                   const SiteCheckReport* /*pCheck*/) {}
    // A run has ended and the session is idle again.
    virtual void OnRunEnded() {}
    // One entry was added to the log, after `dropped` were taken off its front.
    virtual void OnLogAdded(size_t /*dropped*/) {}
    virtual void OnLogCleared() {}
    // A site file was read into its private copy and is being edited (before OnRunEnded).
    virtual void OnEditOpened(const EditedFile& /*file*/) {}
    // The site's copy of an edited file is not the one the edit knows (`why`,
    // UTF-8): true to replace it all the same. The run waits for the answer.
    virtual bool ReplaceChangedSiteCopy(const EditedFile& /*file*/, const std::string& /*why*/) {
        return false;
    }
    // What to do with a local file that differs; the download's worker waits
    // for the answer. Nothing: nobody to ask, and the file is kept as always.
    virtual std::optional<DifferingFileAnswer>
    AskAboutDifferingFile(const DifferingFileQuestion& /*question*/) {
        return std::nullopt;
    }
};
