#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reading a local folder and everything below it, the same on every system:
// names as "/"-separated relative paths (the file system's bytes; UTF-8 on
// Windows), and what could not be read, folder by folder.

// One regular file, or a link inside the tree that leads to one.
struct LocalFile {
    std::string strRelative;
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0;
    bool bThroughLink = false; // the name is a link; size and time are its target's
    // When the file's entry last changed (any write, or a time set by hand);
    // 0 where the system does not tell it cheaply.
    int64_t nChangedNs = 0;
    // Who it is: the device (volume) and file id; 0 where not read cheaply.
    uint64_t nDevice = 0;
    uint64_t nFileId = 0;
    // Where it really lies below the root, every link on the way resolved,
    // when that is not strRelative: the only way its bytes are opened.
    std::string strReal = {};
    const std::string& RealPath() const { return strReal.empty() ? strRelative : strReal; }
};

// What a name below the root is when it is neither a file nor a folder that was read.
enum class LocalUnpublishedKind {
    LinkOutside, // a link whose target lies outside the root
    LinkBroken,  // a link whose target does not exist
    LinkLoop,    // a link to a folder that holds it
    Special,     // a device, pipe or socket
};

struct LocalUnpublished {
    std::string strRelative;
    LocalUnpublishedKind kind = LocalUnpublishedKind::Special;
    std::string strTarget; // of a link, where it leads, when known
};

struct LocalTree {
    std::string strRoot;             // the folder read, every link in its path resolved
    std::vector<LocalFile> arrFiles; // each folder's files in name order, then its folders'
    std::vector<std::string>
        arrFolders; // relative, each ending in "/"; links to folders inside too
    // Folders whose every entry is not known ("" the root, else ending in "/"):
    // they could not be opened or listed, an entry could not be looked at, or
    // they lie too deep. Nothing below them may be taken as gone.
    std::vector<std::string> arrIncomplete;
    std::vector<LocalUnpublished> arrUnpublished;
    std::vector<std::string> arrSkipped;  // what the filter turned away; folders end in "/"
    std::vector<std::string> arrProblems; // UTF-8: each thing not read, and why
    bool IsComplete(const std::string& folder) const;
};

// Whether the reader leaves out a name (a folder is then not entered): the
// relative path, without a "/" at its end, and whether it is a folder.
using LocalTreeFilter = std::function<bool(const std::string& relative, bool bFolder)>;

// Links whose target lies inside `root` are followed as what they lead to;
// others are listed as unpublished. False with the reason in `error` when
// `root` itself is not a folder that can be opened.
bool ReadLocalTree(const std::string& root, LocalTree& tree, std::string& error,
                   const LocalTreeFilter& filter = {});
