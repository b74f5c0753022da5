#pragma once

// The stored settings that reach the emulated service as its member.
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedService.h"

#include <string>

inline StoredSettings EmulatedAccountSettings(const CServiceEmulator& service,
                                              const std::string& password = kEmulatedPassword) {
    StoredSettings settings;
    settings.strLoginName = kEmulatedUser;
    settings.strLoginPassword = password;
    settings.strMemberHost = service.HostPort();
    return settings;
}
