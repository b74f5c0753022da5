#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One regular file below a local folder.
struct LocalFile {
    std::string strRelative; // UTF-8 (the file system's bytes), "/" between components
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0;
};

// A local folder's files and sub-folders, each folder's entries in name order.
// Symbolic links to folders are not followed (they could loop); links to files
// count as the files they lead to.
struct LocalTree {
    std::vector<LocalFile> arrFiles;
    std::vector<std::string> arrFolders;  // relative, each ending in "/"
    std::vector<std::string> arrProblems; // UTF-8: what could not be read, and why
};

// False with the reason in `error` when `root` itself is not a readable folder.
bool ScanLocalTree(const std::string& root, LocalTree& tree, std::string& error);

// Size and modification time of one file as the tree takes them.
bool StatLocalFile(const std::string& path, uint64_t& size, int64_t& modifiedNs);
