#pragma once

#include "ops/sync/PublicRead.h"
#include "platform/FolderCase.h"
#include "platform/LocalTreeReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CSiteManager;
class CUploadRecord;

// How one local file, remote file or local folder stands against the service.
enum class CompareKind {
    New,         // a local file the service lacks
    Changed,     // its size differs from the listing, or it changed since it was last sent
    Same,        // the record (or its content) shows the service holds these bytes
    Unknown,     // same size as listed, and nothing tells whether the bytes are the same
    RemoteOnly,  // a file on the service with no local file (bDeletable: proven gone)
    NeedsFolder, // a local folder the service lacks; the service's pages cannot make one
    Error,       // a local file that cannot be compared (strDetail says why)
};

struct CompareItem {
    CompareKind kind = CompareKind::Error;
    std::string strRelative;  // UTF-8, below the local folder (a folder ends in "/")
    std::string strLocalPath; // UTF-8, empty for remote-only
    std::string strFolder;    // remote folder in the folder box's form, the service's bytes
    std::string strName;      // the service's bytes, as the service holds the name
    uint64_t nSize = 0;       // local size
    int64_t nModifiedNs = 0;
    int64_t nChangedNs = 0;            // when the local entry last changed; 0 unknown
    uint64_t nDevice = 0, nFileId = 0; // who the local file was when read; 0 unknown
    std::string strReal = {};          // where it really lies below the root, when not strRelative
    std::string strListedSize;         // the listing's size text, empty when not listed
    std::string strHash;               // of the local file, when it was needed
    std::string strDetail;             // UTF-8: why it is unknown or an error
    bool bWaitsForFolder = false;      // a new file whose remote folder does not exist
    // Remote-only: the local side shows that the user no longer has the file
    // (its folder was read completely and holds nothing of that name, also
    // under case folding or another Unicode form). Else strDetail says why not.
    bool bDeletable = false;
};

using LocalTreeReadFn = std::function<bool(const std::string& root, LocalTree& tree,
                                           std::string& error, const LocalTreeFilter& filter)>;

struct CompareOptions {
    std::string strLocalRoot;       // UTF-8
    std::string strTarget = "Root"; // the folder box's form, the service's bytes
    bool bByContent = false;        // settle unknown files by reading them back
    PublicSite publicSite;          // where they are read back
    // What the run met of the public address; none: the comparison is a run of its own.
    CPublicReadRun* pPublicRead = nullptr;
    LocalTreeReadFn fnReadLocalTree = ReadLocalTree; // tests stand in for the file system
    // Where the local side cannot hold two site names that differ only in
    // case, neither of them is deleted and the pair is a problem.
    LocalNameCase nameCase = LocalNameCase::Probe;
};

struct FolderComparison {
    std::string strLocalRoot;             // as the local tree was read, its links resolved
    std::vector<CompareItem> arrItems;    // local files and folders in tree order, then remote-only
    std::vector<std::string> arrMessages; // UTF-8: problems that did not stop the comparison
    bool bComplete =
        false; // every listing went through (listing failures are reported by the site)
    // Why no deletion at all may come of it (UTF-8), empty when they may: the
    // local side met an error, or the local folder is empty.
    std::string strDeletionsWithheld;
    bool bLocalRootEmpty = false;        // no file to publish: what an unmounted disk looks like
    std::vector<std::string> arrIgnored; // relative, local and remote, UTF-8; folders end in "/"
    std::map<std::string, int> mapListedFiles; // remote folder text -> files its listing showed
    std::set<std::string> setListedFiles;      // relative, UTF-8: every file the listings showed
    int nListings = 0;
    double dListingSeconds = 0; // spent in the listings' exchanges, the rest is local work
};

// Compares the local folder with the target folder and the folders below it
// that the listing pages link to, each listed once. Needs a logged-in site.
FolderComparison CompareFolder(CSiteManager& site, CUploadRecord& record,
                               const CompareOptions& options);
