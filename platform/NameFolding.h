#pragma once

#include <string>

// Two names that a person (or another system's file system) would take for the
// same name: equal after Unicode normalisation and case folding. False when
// `utf8` is not valid UTF-8; nothing is put in `key` then.
bool FoldName(const std::string& utf8, std::string& key);
