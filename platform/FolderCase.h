#pragma once

#include <string>

// Whether the local file system holds two names that differ only in case.
enum class LocalNameCase {
    Probe,     // as the folder's file system shows when tried
    Sensitive, // both names can be there
    Ignored,   // the second name reaches the first's file
};

// Whether the file system that holds `folder` (UTF-8) takes two names that
// differ only in case for the same name, as Windows and macOS do by default.
// `knownName`, when given, is a path below `folder` known to exist (with an
// ASCII letter in its last name, and no twin of it in another case): it is
// looked up in the other case and nothing is written. Else a probe file is
// made in the folder (or the nearest one above it that exists) and removed,
// unless `bMayWrite` is false. When neither can tell, the system's usual answer.
bool FolderIgnoresCase(const std::string& folder, const std::string& knownName = "",
                       bool bMayWrite = true);

// The same name with the case of its last ASCII letter turned; itself when
// it has none.
std::string WithOtherCase(const std::string& name);
