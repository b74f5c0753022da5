#pragma once

#include <string>

struct StoredSettings;
class CSiteManager;

// Hands the settings to the site client: account (converted to the service's code
// page), proxy, time-out 30, member host. Returns an error text when a value cannot
// be converted, empty on success.
std::string ApplyStoredSettings(CSiteManager& site, const StoredSettings& settings);
