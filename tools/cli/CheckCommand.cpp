// sitedock-cli check: what a local site folder would show visitors once it is
// published, found before anything is sent.

#include "ops/check/ComparedSiteCheck.h"
#include "ops/sync/UploadRecord.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"
#include "tools/cli/SyncCommand.h"
#include "tools/cli/TerminalText.h"
#include "tools/cli/UploadProgressBar.h"

#include <cstdio>

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// An argument as the user's shell takes it back whole.
std::string QuotedForShell(const std::string& text) {
    const bool bPlain = !text.empty() && text.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789_-./:\\") == std::string::npos;
    if (bPlain)
        return text;
#ifdef _WIN32
    // cmd.exe and PowerShell both take a double-quoted argument whole; names
    // cannot hold a double quote there.
    return "\"" + text + "\"";
#else
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

// "index.html:12", or the file alone for a problem of its name.
std::string Place(const CheckProblem& problem) {
    return problem.nLine > 0 ? problem.strFile + ":" + std::to_string(problem.nLine)
                             : problem.strFile;
}

} // namespace

std::string CheckCommandLine(const std::string& local, const std::optional<std::string>& folder) {
    std::string line = "sitedock-cli check " + QuotedForShell(local);
    if (folder)
        line += " --to " + QuotedForShell(*folder);
    return line;
}

int RunCheckCommand(CliSiteCommand& command) {
    const CliOptions& options = command.options;
    std::string local;
    if (int status =
            ResolveLocalFolderOperand("check", options.arrOperands[0], command.console, local))
        return status;

    SiteCheckOptions check;
    int nFailed = 0;
    if (options.strFolder) {
        // Files already on the site count as link targets: the target is listed
        // the way sync lists it.
        CompareOptions compare;
        compare.strLocalRoot = local;
        compare.publicSite = command.publicSite;
        compare.pPublicRead = &command.publicRead;
        if (!Utf8ToService(NormalizeFolder(*options.strFolder), compare.strTarget)) {
            command.console.Message(Translate("check：--to 的文件夹名不是有效的 UTF-8"));
            return kExitUsage;
        }
        if (!command.site.Login())
            return kExitFailed;
        // Never opened: a check writes no record.
        CUploadRecord record;
        const FolderComparison comparison = CompareFolder(command.site, record, compare);
        check = CheckOptionsAfterComparison(compare, comparison);
        if (!comparison.bComplete) {
            command.console.Message(Translate(
                "网站上的文件夹没有全部列出：只按本地文件夹检查，已在网站上的文件算作不存在。"));
            ++nFailed;
        }
    } else {
        check.strLocalRoot = local;
        check.publicSite = command.publicSite;
    }

    const SiteCheckReport report = CheckSite(check);
    for (const CheckProblem& problem : report.arrProblems)
        PrintText(stdout, "%s\t%s\t%s\t%s\n", ShownOnStdout(Place(problem)).c_str(),
                  CheckProblemKindText(problem.kind).c_str(),
                  ShownOnStdout(problem.strLink).c_str(), ShownOnStdout(problem.strDetail).c_str());
    for (const std::string& message : report.arrMessages)
        command.console.Message(ShownOnStderr(message));
    const unsigned long nProblems = report.arrProblems.size();
    PrintText(stdout, "%s\n",
              TranslatePlural("检查了 %1 个文件（%2 个网页，%3 个样式表），发现 %4 个问题",
                              "检查了 %1 个文件（%2 个网页，%3 个样式表），发现 %4 个问题",
                              nProblems,
                              {std::to_string(report.nFiles), std::to_string(report.nPages),
                               std::to_string(report.nStyleSheets), std::to_string(nProblems)})
                  .c_str());
    std::fflush(stdout);
    if (!report.bComplete) {
        command.console.Message(Translate("检查没有完成：有文件没有读到（原因见上）。"));
        ++nFailed;
    }
    return nProblems > 0 || nFailed > 0 || command.reportedErrors() > 0 ? kExitFailed : kExitOk;
}
