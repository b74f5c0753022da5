#pragma once

#include <cstdint>
#include <string>

// Appends one part of a multipart/form-data body to a malloc'ed block and
// returns the block's new address (free() it after the request). `contentTypeLine`
// is the line MakeMultipartContentType gave; the boundary is taken from it.
// When the block cannot grow, returns nullptr and leaves block and length as they were.
char* AppendMultipartPart(char* block, int64_t& length, const std::string& fieldName,
                          const std::string& fileName, const std::string& contentTypeLine,
                          const char* data, int64_t dataLength, const std::string& contentType,
                          bool last);

// The bytes AppendMultipartPart writes before a part's data, and after the last one.
std::string MultipartPartHeader(const std::string& contentTypeLine, const std::string& fieldName,
                                const std::string& fileName, const std::string& contentType);
std::string MultipartClosing(const std::string& contentTypeLine);
