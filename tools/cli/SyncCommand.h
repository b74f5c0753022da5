#pragma once

#include "ops/sync/PublicRead.h"
#include "tools/cli/CliOptions.h"

#include <functional>
#include <optional>
#include <string>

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
    CPublicReadRun publicRead;           // the command is one run
};

// Each checks its operands, logs in, does its work and returns the exit status.
int RunSyncCommand(CliSiteCommand& command);
int RunMirrorCommand(CliSiteCommand& command);
// The chosen files and folders (the operands) into --to, by the mirror's rules.
int RunGetCommand(CliSiteCommand& command);
// Logs in and lists the site only with --to; without, it reads the local folder alone.
int RunCheckCommand(CliSiteCommand& command);

// A local folder operand as Windows' rule for a quote left it (see
// TakeQuoteSlip): a closing quote taken off; false, with the reason told, when
// the rest of the line ran into it. True with nothing done elsewhere.
bool ForgiveQuoteSlip(const char* command, std::string& local, CConsole& console);

// The local folder operand of `command`, resolved (UTF-8); 0 when it is a
// folder that can be read, else the exit status, with the reason told.
int ResolveLocalFolderOperand(const char* command, const std::string& operand, CConsole& console,
                              std::string& local);

// "sitedock-cli check 'my site' --to img/": the line that runs the check on
// what sync compared, quoted for the user's shell.
std::string CheckCommandLine(const std::string& local, const std::optional<std::string>& folder);
