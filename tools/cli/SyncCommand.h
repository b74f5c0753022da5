#pragma once

#include "ops/sync/PublicRead.h"
#include "tools/cli/CliOptions.h"

#include <functional>

class CSiteManager;
class CConsole;

// What the sync and mirror commands take from the client: a configured (not yet
// logged-in) site client and where failures go.
struct CliSiteCommand {
    CSiteManager& site;
    CConsole& console;
    const CliOptions& options;
    PublicSite publicSite;
    std::function<int()> reportedErrors; // how many failures the site client has reported
};

// Each checks its operands, logs in, does its work and returns the exit status.
int RunSyncCommand(CliSiteCommand& command);
int RunMirrorCommand(CliSiteCommand& command);
