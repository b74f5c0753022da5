#pragma once

#include "platform/settings/PasswordStore.h"

#include <string>

// What both systems' password stores share: the markers a settings file holds
// in place of a password, and the passwords this process keeps for its session
// when the system's store takes none. `owner` tells one settings file's
// passwords from another's.

inline constexpr const char kSecretMarker[] = "secret:";   // the Linux keyring's
inline constexpr const char kSessionMarker[] = "session:"; // this process only

bool StartsWithMarker(const std::string& value, const char* marker);
// A fresh random id to follow a marker.
std::string NewMarkerId();

void ForgetSessionPassword(const std::string& owner, const std::string& key);
// Keeps the password for this process; the session marker that stands for it.
std::string KeepSessionPassword(const std::string& owner, const std::string& key,
                                const std::string& id, const std::string& password);
// For a session marker: the password when this process kept it under that very
// marker, else SessionEnded.
RevealedPassword RevealSessionPassword(const std::string& owner, const std::string& key,
                                       const std::string& storedValue);
