// sitedock-cli: the site client on the command line, for scripts and for
// checking a connection. It reads the settings the window stores and never
// writes them; only the site command does (tools/cli/SiteCommand.cpp).

#include "SitedockVersion.h"
#include "net/SocketApi.h"
#include "platform/CoreDumps.h"
#include "platform/Translation.h"
#include "platform/UserLocale.h"
#include "tools/cli/CliClient.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/SiteCommand.h"
#include "tools/cli/TerminalText.h"

#include <unistd.h>

#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform/WideText.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#endif

std::optional<std::string> EnvironmentPasswords::Take(const char* name) {
    char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    std::string taken = value;
    // The bytes go too: /proc/PID/environ shows the block the process began with.
    std::fill(value, value + taken.size(), '\0');
#ifdef _WIN32
    // The narrow copy is in the ANSI code page, which may not hold every
    // character; the wide one holds what was set.
    const std::wstring wideName(name, name + std::strlen(name));
    if (wchar_t* wide = ::_wgetenv(wideName.c_str())) {
        const size_t length = std::wcslen(wide);
        std::fill(taken.begin(), taken.end(), '\0');
        taken = WideToUtf8(wide, length);
        std::fill(wide, wide + length, L'\0');
    }
    ::_putenv_s(name, ""); // an empty value removes it
#else
    unsetenv(name);
#endif
    return taken;
}

EnvironmentPasswords EnvironmentPasswords::Take() {
    EnvironmentPasswords env;
    env.strPassword = Take("SITEDOCK_PASSWORD");
    env.strProxyPassword = Take("SITEDOCK_PROXY_PASSWORD");
    return env;
}

namespace {

#ifdef _WIN32
// Windows hands main its arguments in the ANSI code page and shows the
// console's output in the OEM one: both become UTF-8, the program's own.
std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
        if (n > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), n, nullptr, nullptr);
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    return arguments;
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("sitedock-cli " SITEDOCK_VERSION);
        return kExitOk;
    }
    KeepMemoryOutOfCrashDumps();
    const EnvironmentPasswords env = EnvironmentPasswords::Take();
    UseUserLocale();
#ifdef _WIN32
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> utf8 = Utf8Arguments();
    std::vector<char*> utf8Argv;
    for (std::string& argument : utf8)
        utf8Argv.push_back(argument.data());
    utf8Argv.push_back(nullptr);
    argc = static_cast<int>(utf8.size());
    argv = utf8Argv.data();
#endif
    sockapi::Startup();
    BindTextCatalog();
    CliOptions options;
    if (std::string error = ParseCommandLine(argc, argv, options); !error.empty()) {
        PrintText(stderr, "sitedock-cli: %s\n%s\n", error.c_str(),
                  Translate("请用 sitedock-cli --help 查看用法。"));
        return kExitUsage;
    }
    if (options.bHelp) {
        WriteText(stdout, HelpText());
        return kExitOk;
    }

    wxInitializer wx;
    if (!wx.IsOk()) {
        PrintText(stderr, "sitedock-cli: %s\n", Translate("无法初始化程序库"));
        return kExitFailed;
    }
    CConsole console(isatty(STDERR_FILENO) == 1);
    if (options.strCommand == "site")
        return RunSiteCommand(options, console, ReadSecretLine);
    if (const int status = ChooseCliSite(options, console); status != kExitOk)
        return status;
    try {
        CCli cli(options, env, console);
        return cli.Run();
    } catch (const UsageError& e) {
        console.Message(e.strText);
        return kExitUsage;
    }
}
