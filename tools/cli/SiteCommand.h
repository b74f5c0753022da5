#pragma once

#include "tools/cli/CliOptions.h"

#include <string>

class CConsole;

// Finds the site --site names and puts its id in options.strSiteId; 0, or the
// exit status with the reason told. Without --site the first site is used.
int ChooseCliSite(CliOptions& options, CConsole& console);

// sitedock-cli site list|add|remove: the one command that writes the settings.
// `readPassword` reads a line of standard input as --password-stdin does.
int RunSiteCommand(const CliOptions& options, CConsole& console,
                   bool (*readPassword)(std::string& line));
