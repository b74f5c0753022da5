#pragma once

#include <string>

// The service keeps an upload under the name its form field carries, cut
// after the last "\" or "/". A name the field cannot carry as it is would be
// kept under another name (a browser writes '"' as %22), so it is not sent.
// Empty when `utf8Name` (a file's name, without its folders) can go as it is,
// else why not (UTF-8).
std::string UploadNameProblem(const std::string& utf8Name);

// The same for the file a local path names (UTF-8; on Windows "\\" parts it too).
std::string UploadNameProblemOfPath(const std::string& utf8Path);
