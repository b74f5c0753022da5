#pragma once

#include "ops/sync/FolderComparison.h"
#include "ops/sync/PublicRead.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// What a look at a local site folder finds before it is published: the
// mistakes of hand-written pages that only show once a visitor meets them.
enum class CheckProblemKind {
    BrokenLink,         // leads to no file, neither in the local folder nor on the site
    MissingFragment,    // "#name" names no id or name in the page it leads to
    OtherCase,          // the target exists only with other letter case (or Unicode form)
    LocalDiskLink,      // file:, a drive letter, a UNC path, an absolute path of the local folder
    UnkeepableName,     // a file the service cannot keep under its name: it is not published
    UnescapedLink,      // the link spells a character a browser must escape (a space...)
    WrongEncoding,      // the page's declared charset is contradicted by its bytes
    UnpublishedOwnLink, // an address of the user's own public site naming a file that will not be
                        // there
    TooDeep,            // a page nested too deeply to check: its links are not known
};

struct CheckProblem {
    CheckProblemKind kind = CheckProblemKind::BrokenLink;
    std::string strFile;   // UTF-8, "/"-separated below the local folder
    int nLine = 0;         // 1-based line in strFile; 0 when it is the file's name itself
    std::string strLink;   // the link as the page spells it (UTF-8); empty when none
    std::string strDetail; // UTF-8, in the user's language: what is wrong and what to do
};

struct SiteCheckOptions {
    std::string strLocalRoot;       // UTF-8
    std::string strTarget = "Root"; // where it is published: "Root" or "a/b/" (UTF-8)
    // The public address and the login name: what absolute links to the
    // user's own site and links from "/" lead to. Empty: those are not judged.
    PublicSite publicSite;
    // Files already on the site, as UTF-8 paths below the local folder (what
    // the target's listings showed). Only read when bSiteListed.
    std::set<std::string> setSiteFiles;
    bool bSiteListed = false;
    LocalTreeReadFn fnReadLocalTree = ReadLocalTree; // tests stand in for the file system
};

// A link that leads to a file only the site holds.
struct LinkToSiteFile {
    std::string strFile; // the page or style sheet, UTF-8 below the local folder
    int nLine = 0;
    std::string strLink; // as written
};

struct SiteCheckReport {
    std::vector<CheckProblem> arrProblems; // by file, then line
    std::vector<std::string> arrMessages;  // UTF-8: what could not be checked, and why
    bool bComplete = false;                // the local folder was read and every page in it
    // By target (UTF-8 below the local folder): the links to each file that
    // only the site holds, fine now and broken once that file is deleted.
    std::map<std::string, std::vector<LinkToSiteFile>> mapLinksToSiteFiles;
    int nFiles = 0, nPages = 0, nStyleSheets = 0, nLinks = 0;
};

// Reads the local folder (less what its ignore rules leave out) and each page
// and style sheet in it once. `fnAborted` is asked between files.
SiteCheckReport CheckSite(const SiteCheckOptions& options,
                          const std::function<bool()>& fnAborted = {});

// The kind in a word or two, in the user's language ("失效链接").
std::string CheckProblemKindText(CheckProblemKind kind);
