#pragma once

#include "ops/sync/PublicRead.h"
#include "ops/sync/Publisher.h"
#include "ops/sync/UploadRecord.h"
#include "site/SiteManager.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/UploadProgressBar.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

// The site client of sitedock-cli: the settings gathered once, the login, and
// the commands that work on one listing at a time. Each command's body is in a
// file of its own.

inline constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// The site client's failures go to stderr; any of them makes the run fail.
class CCliReporter : public ISiteErrorReporter {
public:
    explicit CCliReporter(CConsole& console) : m_console(console) {}
    void ReportError(const std::string& message) override {
        ++m_nErrors;
        m_console.Message(message);
    }
    int Errors() const { return m_nErrors; }

private:
    CConsole& m_console;
    std::atomic<int> m_nErrors{0};
};

struct UsageError {
    std::string strText;
};

// The passwords the environment gave, taken out of it at once: every program the
// client starts (the secret service's helpers, say) would inherit them otherwise.
struct EnvironmentPasswords {
    std::optional<std::string> strPassword, strProxyPassword;

    static std::optional<std::string> Take(const char* name);
    static EnvironmentPasswords Take();
};

// One line of standard input, without its line end; false at the end of the input.
bool ReadSecretLine(std::string& line);

class CCli {
public:
    CCli(const CliOptions& options, const EnvironmentPasswords& env, CConsole& console);

    // Gathers the settings, logs in and carries out the command; the exit status.
    int Run();

private:
    int RunCommand();

    int Status() const { return m_nFailures + m_reporter.Errors() > 0 ? kExitFailed : kExitOk; }

    void Fail(const std::string& message);

    // Where the public site is, from the stored settings and the options alone.
    PublicSite StoredPublicSite() const;

    // Stored settings, then the environment, then standard input and the options.
    bool Configure();

    // A name from the command line in the service's code page.
    bool ToService(const std::string& utf8, std::string& bytes);

    // The folder operand in the folder box's form and in the service's code page.
    bool TargetFolder(const std::string& utf8, std::string& folder);

    // The entry of the last listing that a name given here stands for, or null.
    const RemoteEntry* FindListed(const std::string& name) const;

    // A name the service gave, as this output may carry it: escaped on a
    // terminal, the raw bytes for a program that reads them.
    std::string Shown(const std::string& name) const;

    // The upload record and the engine that keeps it; the record's trouble is told once.
    CPublisher& Publisher();

    // A record that failed to keep what the run proved is a failure of the run.
    void CheckRecord();

    // What the engine said of one request that was not proven done.
    void FailWith(const char* failed, const char* unknown, const std::string& what,
                  const PublishResult& result, int errorsBefore);

    // The commands (ListCommand.cpp, PutCommand.cpp, RemoveCommand.cpp,
    // MoveCommand.cpp, FetchCommand.cpp).
    void Ls();
    void Folders();
    void Put();
    void Rm();
    // The two paths of mv, from the root; a new path ending in '/' keeps the name.
    void PlanMove();
    void Mv();
    // The address of `fetch`: a web address, or a path of the public site.
    bool CheckFetchAddress();
    void Fetch();

    const CliOptions& m_options;
    const EnvironmentPasswords& m_env;
    CConsole& m_console;
    CCliReporter m_reporter;
    CSiteManager m_site;
    CUploadRecord m_record;
    std::unique_ptr<CPublisher> m_pPublisher;
    int m_nFailures = 0;
    std::string m_strPublicAddress, m_strLoginName, m_strFetchUrl;
    std::string m_strOldPath, m_strNewPath;
    PublicSite m_publicSite;
    bool m_bTerminal;
    bool m_bRecordTold = false;
};
