// sitedock-cli mirror: read the whole site back into a local folder.

#include "ops/sync/MirrorRecord.h"
#include "ops/sync/SiteMirror.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"
#include "tools/cli/MirrorPrinter.h"
#include "tools/cli/SyncCommand.h"
#include "tools/cli/TerminalText.h"
#include "tools/cli/UploadProgressBar.h"

#include <cstdio>

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

} // namespace

// The step picks the label. In a dry run the three steps that write a file say that it will be
// saved, not that it was; Identical and Conflict write nothing, so their text is the same in both.
void CMirrorPrinter::FileMirrored(const std::string& relative, MirrorStep step) {
    const char* what = "";
    switch (step) {
    case MirrorStep::New:
        what = m_bDryRun ? Translate("将保存（新文件）") : Translate("已保存（新文件）");
        break;
    case MirrorStep::Replace:
        what = m_bDryRun ? Translate("将保存（替换旧副本）") : Translate("已保存（替换旧副本）");
        break;
    case MirrorStep::Overwrite:
        what =
            m_bDryRun ? Translate("将保存（覆盖本地改动）") : Translate("已保存（覆盖本地改动）");
        break;
    case MirrorStep::Identical:
        what = Translate("相同");
        break;
    case MirrorStep::Conflict:
        what = Translate("冲突（保留本地文件）");
        break;
    }
    PrintText(stdout, "%s\t%s\n", what, ShownOnStdout(relative).c_str());
    // Flushed line by line, because stdout is fully buffered when it goes to a pipe or a file, and
    // the lines would then come out of step with the messages on the console.
    std::fflush(stdout);
}

// Tells a clash twice: a short line on stdout beside the other files' lines, and the reason with
// both names through the console. Each text is escaped for the stream it goes to.
void CMirrorPrinter::FileClashed(const std::string& relative, const std::string& kept) {
    PrintText(stdout, "%s\t%s\n", Translate("冲突（只差大小写，没有保存）"),
              ShownOnStdout(relative).c_str());
    std::fflush(stdout);
    m_console.Message(TranslateWith("网站上的 %1 和 %2 只差大小写，本地的文件系统不区分大小写，"
                                    "两个不能都保存：保留了 %1，没有保存 %2。",
                                    {ShownOnStderr(kept), ShownOnStderr(relative)}));
}

void CMirrorPrinter::FileFailed(const std::string& relative, const std::string& why) {
    m_console.Message(
        TranslateWith("读回 %1 失败：%2", {ShownOnStderr(relative), ShownOnStderr(why)}));
}

void TellMirrorTrouble(CConsole& console, const MirrorOutcome& outcome, const CMirrorRecord& record,
                       const std::string& recordMessage) {
    // A failed file or a case clash has already been told by the printer, so the first message is
    // given just when neither explains the early end. The emptiness test guards front().
    if (!outcome.bComplete && outcome.nFailed == 0 && outcome.nCaseClashes == 0 &&
        !outcome.arrMessages.empty())
        console.Message(ShownOnStderr(outcome.arrMessages.front()));
    if (outcome.nNotRead > 0)
        console.Message(CPublicReadRun::NotReadLine(outcome.nNotRead));
    // The caller has shown recordMessage already; a different text means that something happened
    // to the record during the run.
    if (record.Message() != recordMessage)
        console.Message(record.Message());
}

int EndMirrorCommand(CConsole& console, int nReportedErrors, const MirrorOutcome& outcome,
                     const CMirrorRecord& record, const std::string& recordMessage,
                     const char* keptAdvice, const char* summary, const char* incomplete) {
    TellMirrorTrouble(console, outcome, record, recordMessage);
    // nConflicts includes the case clashes, which had their own message and for which --overwrite
    // is not offered. With 5 conflicts of which 2 are clashes, the advice speaks of 3 files.
    if (outcome.nConflicts > outcome.nCaseClashes)
        console.Message(
            TranslateWith(keptAdvice, {std::to_string(outcome.nConflicts - outcome.nCaseClashes)}));
    // `summary` is a printf format: four %d and a closing %s, in this order. A translation that
    // changes their types or order would break the call.
    PrintText(stdout, Translate(summary), outcome.nWritten, outcome.nIdentical, outcome.nConflicts,
              outcome.nFailed, outcome.bComplete ? "" : Translate(incomplete));
    return outcome.bComplete && outcome.nFailed == 0 && outcome.nConflicts == 0 &&
                   nReportedErrors == 0
               ? kExitOk
               : kExitFailed;
}

int RunMirrorCommand(CliSiteCommand& command) {
    const CliOptions& options = command.options;
    CMirrorRecord record;
    record.Open(CMirrorRecord::DefaultPath(command.options.strSiteId));
    if (!record.Message().empty())
        command.console.Message(record.Message());
    if (!command.site.Login())
        return kExitFailed;
    CMirrorPrinter printer(command.console, options.bDryRun);
    MirrorOptions mirror;
    mirror.bOverwrite = options.bOverwrite;
    mirror.bDryRun = options.bDryRun;
    mirror.pPublicRead = &command.publicRead;
    // Taken after Open and its message, so that EndMirrorCommand speaks of the record just when
    // something changed later.
    const std::string recordMessage = record.Message();
    // A copy, since the options are const and ForgiveQuoteSlip takes a string it may change.
    std::string destination = options.arrOperands[0];
    if (!ForgiveQuoteSlip("mirror", destination, command.console))
        return kExitUsage;
    const MirrorOutcome outcome =
        MirrorSite(command.site, command.publicSite, destination, record, mirror, &printer);
    return EndMirrorCommand(
        command.console, command.reportedErrors(), outcome, record, recordMessage,
        TR_NOOP("有 %1 个本地文件与网站上的不同，又不是 mirror "
                "上次写下的样子（在本地改过，或原本就有），"
                "已保留不动。要用网站上的版本替换它们，请加 --overwrite。"),
        options.bDryRun ? TR_NOOP("计划：保存 %d 个文件，相同 %d 个，冲突 %d 个，失败 %d 个%s"
                                  "（--dry-run：没有改动任何文件）\n")
                        : TR_NOOP("完成：保存 %d 个文件，相同 %d 个，冲突 %d 个，失败 %d 个%s\n"),
        TR_NOOP("（没有读完整个网站）"));
}
