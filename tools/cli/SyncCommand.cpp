// sitedock-cli sync: make a folder of the site match a local folder.

#include "tools/cli/SyncCommand.h"

#include "ops/check/ComparedSiteCheck.h"
#include "ops/sync/PlanRun.h"
#include "ops/sync/Publisher.h"
#include "ops/sync/SyncPlan.h"
#include "ops/sync/UploadRecord.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"
#include "tools/cli/Interrupt.h"
#include "tools/cli/TerminalText.h"
#include "tools/cli/UploadProgressBar.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// For folder names, which come in the service's encoding and need converting first; Name below
// takes local paths that are already UTF-8.
std::string Shown(const std::string& folder) {
    return ShownOnStdout(ServiceToUtf8(folder));
}

std::string Name(const std::string& relative) {
    return ShownOnStdout(relative);
}

// Writes one line for an action, its fields parted by tabs. bByContent just decides whether the
// line of an unknown file still recommends --by-content, which would be pointless when the
// comparison has used it.
void PrintAction(const SyncAction& action, bool bByContent) {
    const CompareItem& item = action.item;
    switch (action.kind) {
    case SyncActionKind::Upload:
        // An upload that is not selected is a file whose difference could not be settled, so its
        // detail is printed in place of a target folder.
        if (!action.bSelected)
            PrintText(stdout,
                      bByContent
                          ? Translate("未知（不上传）\t%s\t%s：%s\n")
                          : Translate("未知（不上传）\t%s\t%s：%s；用 --by-content 按内容比较\n"),
                      Name(item.strRelative).c_str(), FormatByteSize(item.nSize).c_str(),
                      ShownOnStdout(item.strDetail).c_str());
        else
            PrintText(stdout, "%s\t%s\t%s → %s\n",
                      item.kind == CompareKind::New ? Translate("上传（新文件）")
                                                    : Translate("上传（已改）"),
                      Name(item.strRelative).c_str(), FormatByteSize(item.nSize).c_str(),
                      Shown(item.strFolder).c_str());
        break;
    case SyncActionKind::Delete:
        // A reason for withholding comes before the selection: the line must show why the file
        // stays, not advise --delete to someone who may have given it.
        if (!action.strWithheld.empty())
            PrintText(stdout, Translate("只在网站上（不删除：%s）\t%s\t%s\n"),
                      action.strWithheld.c_str(), Name(item.strRelative).c_str(),
                      item.strListedSize.c_str());
        else
            PrintText(stdout, "%s\t%s\t%s\n",
                      action.bSelected ? Translate("删除")
                                       : Translate("只在网站上（用 --delete 删除）"),
                      Name(item.strRelative).c_str(), item.strListedSize.c_str());
        break;
    case SyncActionKind::NeedsFolder:
        PrintText(
            stdout,
            Translate(
                "需要文件夹\t%s\t服务的页面不能新建文件夹：请先在网站上建立 %s，再运行一次\n"),
            Name(item.strRelative).c_str(), Shown(item.strFolder).c_str());
        break;
    }
}

// Follows the run of a plan: a bar while a file is sent, then a line on stdout for success or a
// console message for trouble. The bar reads the site's shared progress figures, so the site must
// outlive the printer.
class CSyncPrinter : public ISyncObserver {
public:
    CSyncPrinter(CSiteManager& site, CConsole& console, int nUploads)
        : m_site(site), m_console(console), m_nUploads(nUploads) {}

    void ActionStarted(const SyncAction& action) override {
        m_pBar.reset();
        if (action.kind != SyncActionKind::Upload)
            return;
        // Deletions return above and do not count, so the third upload of five is labelled [3/5]
        // whatever stands between them.
        ++m_nUpload;
        // Both figures may still hold the last file's values; uncleared, the new bar would start
        // from them.
        m_site.m_progress.nPercent = 0;
        m_site.m_progress.nBytesSent = 0;
        m_pBar = std::make_unique<CUploadProgressBar>(m_console, m_site.m_progress,
                                                      "[" + std::to_string(m_nUpload) + "/" +
                                                          std::to_string(m_nUploads) + "] " +
                                                          ShownOnStderr(action.item.strRelative),
                                                      int64_t(action.item.nSize));
    }
    void ActionEnded(const SyncAction& action, const PublishResult& result) override {
        // The bar goes first, or the line of the result could be written into it.
        m_pBar.reset();
        const bool bUpload = action.kind == SyncActionKind::Upload;
        // Failed and unknown outcomes get different texts, since after an unknown one the site may
        // or may not have changed. Without a cause nothing is printed here.
        if (result.outcome == PublishOutcome::Done)
            PrintText(stdout, bUpload ? Translate("已上传\t%s\n") : Translate("已删除\t%s\n"),
                      Name(action.item.strRelative).c_str());
        else if (!result.strCause.empty())
            m_console.Message(TranslateWith(
                bUpload
                    ? (result.outcome == PublishOutcome::Failed ? TR_NOOP("上传 %1 失败：%2")
                                                                : TR_NOOP("上传 %1 结果未知：%2"))
                    : (result.outcome == PublishOutcome::Failed ? TR_NOOP("删除 %1 失败：%2")
                                                                : TR_NOOP("删除 %1 结果未知：%2")),
                {ShownOnStderr(action.item.strRelative), ShownOnStderr(result.strCause)}));
        std::fflush(stdout);
    }
    bool Stopping() override { return CInterruptWatch::Requested(); }

private:
    CSiteManager& m_site;
    CConsole& m_console;
    int m_nUploads, m_nUpload = 0;
    std::unique_ptr<CUploadProgressBar> m_pBar;
};

// What the check finds in the compared folder, told as a count and the line
// that shows it; and what the plan's deletions would leave broken, which that
// line cannot show.
void ReportCheck(CliSiteCommand& command, const CompareOptions& compare,
                 const FolderComparison& comparison, const SyncPlan& plan) {
    const CliOptions& options = command.options;
    const SiteCheckReport check = CheckSite(CheckOptionsAfterComparison(compare, comparison));
    if (const size_t nProblems = check.arrProblems.size())
        command.console.Message(TranslatePlural(
            "发布前检查发现 %1 个问题（失效链接、编码等），用 %2 查看。",
            "发布前检查发现 %1 个问题（失效链接、编码等），用 %2 查看。",
            static_cast<unsigned long>(nProblems),
            {std::to_string(nProblems),
             ShownOnStderr(CheckCommandLine(options.arrOperands[0], options.strFolder))}));
    for (const SyncAction& action : plan.arrActions) {
        // A deletion that was deselected leaves its file on the site, so it breaks no links.
        if (action.kind != SyncActionKind::Delete || !action.bSelected)
            continue;
        // The map is looked up by the relative path, and each link found gets its own message: a
        // file linked from three places gives three.
        const auto links = check.mapLinksToSiteFiles.find(action.item.strRelative);
        if (links == check.mapLinksToSiteFiles.end())
            continue;
        for (const LinkToSiteFile& link : links->second)
            command.console.Message(
                TranslateWith("%1 第 %2 行的链接 %3 指向这次要删除的文件，删除之后它就失效了",
                              {ShownOnStderr(link.strFile), std::to_string(link.nLine),
                               ShownOnStderr(link.strLink)}));
    }
}

} // namespace

bool ForgiveQuoteSlip(const char* command, std::string& local, CConsole& console) {
#ifdef _WIN32
    // Windows reads \" as a quote character, so "C:\site\" --delete arrives as the single argument
    // C:\site" --delete. That is refused with advice; for other results the caller goes on with
    // `local` as TakeQuoteSlip left it.
    if (TakeQuoteSlip(local) == QuoteSlip::Inside) {
        console.Message(
            TranslateWith("%1：本地文件夹 %2 中有引号。Windows 把引号前的 \\ 当作引号本身，"
                          "引号之后的参数也就并进了这个路径。请去掉末尾的 "
                          "\\（\"C:\\网站\"）或写两个（\"C:\\网站\\\\\"）",
                          {command, local}));
        return false;
    }
#else
    (void)command;
    (void)local;
    (void)console;
#endif
    return true;
}

int ResolveLocalFolderOperand(const char* command, const std::string& operand, CConsole& console,
                              std::string& local) {
    local = NativeLocalPath(operand);
    if (!ForgiveQuoteSlip(command, local, console))
        return kExitUsage;
    // A drive's own folder keeps its separator: "C:" alone names the drive's current folder.
    while (local.size() > 1 && IsLocalSeparator(local.back()) &&
           !(local.size() == 3 && local[1] == ':'))
        local.pop_back();
    // The form names each file by its full path, as the window sends it.
    std::string resolved, reason;
    switch (ResolveFolder(local, resolved, reason)) {
    case FolderCheck::Unreadable:
        console.Message(TranslateWith("%1：无法读取本地文件夹 %2（%3）", {command, local, reason}));
        return kExitUsage;
    case FolderCheck::NotAFolder:
        console.Message(TranslateWith("%1：%2 不是文件夹", {command, local}));
        return kExitUsage;
    case FolderCheck::Folder:
        local = resolved;
        break;
    }
    return kExitOk;
}

// Compares, plans, prints the plan, and then sends. nFailed gathers the reasons for a failing
// status along the way, so that a trouble with one file does not keep the others from being
// handled.
int RunSyncCommand(CliSiteCommand& command) {
    const CliOptions& options = command.options;
    std::string local;
    if (int status =
            ResolveLocalFolderOperand("sync", options.arrOperands[0], command.console, local))
        return status;
    CompareOptions compare;
    compare.strLocalRoot = local;
    compare.bByContent = options.bByContent;
    compare.publicSite = command.publicSite;
    compare.pPublicRead = &command.publicRead;
    // Converted before the login, so a bad folder name is refused without a connection.
    if (!Utf8ToService(NormalizeFolder(options.strFolder.value_or("Root")), compare.strTarget)) {
        command.console.Message(Translate("sync：--to 的文件夹名不是有效的 UTF-8"));
        return kExitUsage;
    }

    // One record serves both ends of the run: the comparison is given it, and later the publisher.
    CUploadRecord record;
    record.Open(CUploadRecord::DefaultPath(command.options.strSiteId));
    if (!command.site.Login())
        return kExitFailed;
    const FolderComparison comparison = CompareFolder(command.site, record, compare);
    for (const std::string& message : comparison.arrMessages)
        command.console.Message(ShownOnStderr(message));
    // An unfinished comparison can miss files on either side, and a plan made from it could upload
    // or delete wrongly.
    if (!comparison.bComplete) {
        command.console.Message(Translate("比较没有完成，什么也没有做。"));
        return kExitFailed;
    }

    // Against an empty folder the site's files would look as if they had been deleted locally, and
    // --delete could then remove them.
    if (comparison.bLocalRootEmpty) {
        command.console.Message(TranslateWith(
            "sync：本地文件夹 %1 是空的（磁盘没有挂载时也是这样）：什么也没有做。", {local}));
        return kExitFailed;
    }
    for (const std::string& ignored : comparison.arrIgnored)
        PrintText(stdout, Translate("忽略\t%s\n"), Name(ignored).c_str());

    int nSame = 0, nErrors = 0;
    for (const CompareItem& item : comparison.arrItems) {
        nSame += item.kind == CompareKind::Same;
        if (item.kind == CompareKind::Error) {
            ++nErrors;
            command.console.Message(
                TranslateWith("无法比较 %1：%2",
                              {ShownOnStderr(item.strRelative), ShownOnStderr(item.strDetail)}));
        }
    }
    SyncPlan plan = MakeSyncPlan(comparison, options.bDelete);
    // Deletions go all together or not at all: a first few of too many are no safer.
    const int nWanted = plan.Selected().nDeletes;
    // A count equal to the limit is still allowed: with --max-delete 10, ten deletions go ahead
    // and eleven are all withheld. Without the option there is no limit.
    const bool bOverMax = options.nMaxDelete && nWanted > *options.nMaxDelete;
    if (bOverMax)
        for (SyncAction& action : plan.arrActions)
            if (action.kind == SyncActionKind::Delete && action.bSelected) {
                // Deselecting keeps the file out of the run and out of plan.Selected(); the reason
                // makes PrintAction show it as withheld.
                action.bSelected = false;
                action.strWithheld =
                    TranslateWith("多于 --max-delete %1 个", {std::to_string(*options.nMaxDelete)});
            }
    // nRemoteOnly counts deletions whether selected or not, as they stand for files found just on
    // the site; nKept counts those with a reason for staying.
    int nUnknown = 0, nRemoteOnly = 0, nKept = 0;
    for (const SyncAction& action : plan.arrActions) {
        PrintAction(action, options.bByContent);
        nUnknown += action.kind == SyncActionKind::Upload && !action.bSelected;
        nRemoteOnly += action.kind == SyncActionKind::Delete;
        nKept += action.kind == SyncActionKind::Delete && !action.strWithheld.empty();
    }
    // Counted again after the limit was applied: for eleven deletions over a limit of ten, nWanted
    // stays 11 and counts.nDeletes is 0.
    const SyncPlan::Counts counts = plan.Selected();
    // Said, not acted on: a page with a broken link is still the user's to publish.
    ReportCheck(command, compare, comparison, plan);
    // Said before anything is sent: what the run will not delete, and why.
    int nWithheld = 0;
    // nWithheld counts reasons, not files, and each one makes the run end as failed.
    if (!plan.strDeletionsWithheld.empty()) {
        command.console.Message(plan.strDeletionsWithheld);
        ++nWithheld;
    }
    // The second branch is for files kept one by one. It is passed over after the limit, which
    // gave its own reason to the files, and after a reason for the whole plan, as the same files
    // would be told of twice.
    if (bOverMax) {
        command.console.Message(
            TranslatePlural("要删除 %1 个文件，多于 --max-delete %2：这次一个也不删除。",
                            "要删除 %1 个文件，多于 --max-delete %2：这次一个也不删除。",
                            static_cast<unsigned long>(nWanted),
                            {std::to_string(nWanted), std::to_string(*options.nMaxDelete)}));
        ++nWithheld;
    } else if (options.bDelete && nKept > 0 && plan.strDeletionsWithheld.empty()) {
        command.console.Message(TranslatePlural(
            "有 %1 个只在网站上的文件没有删除：不能确定它们已不在本地（原因见上）。",
            "有 %1 个只在网站上的文件没有删除：不能确定它们已不在本地（原因见上）。",
            static_cast<unsigned long>(nKept), {std::to_string(nKept)}));
        ++nWithheld;
    }
    PrintText(
        stdout,
        Translate("计划：上传 %d 个文件（%s），删除 %d 个，相同 %d 个，未知 %d 个，只在网站上 %d "
                  "个，需要文件夹 %d 个，无法比较 %d 个（列出了 %d 个文件夹）\n"),
        counts.nUploads, FormatByteSize(counts.nUploadBytes).c_str(), counts.nDeletes, nSame,
        nUnknown, nRemoteOnly, counts.nNeedsFolder, nErrors, comparison.nListings);
    // Flushed so that the plan is out before the first file is sent, even into a pipe.
    std::fflush(stdout);
    int nFailed = nErrors + nWithheld;
    // A file of the listed size that nothing tells from the one on the site
    // may differ from it: that is no success.
    if (nUnknown > 0) {
        // The advice depends on what was tried: by content there is nothing more to recommend,
        // otherwise the text says whether the files lack a record or the whole record is unusable.
        command.console.Message(
            options.bByContent
                ? TranslatePlural(
                      "%1 个大小相同的文件无法按内容确认是否相同，没有上传（原因见上）。",
                      "%1 个大小相同的文件无法按内容确认是否相同，没有上传（原因见上）。",
                      static_cast<unsigned long>(nUnknown), {std::to_string(nUnknown)})
            : record.IsUsable()
                ? TranslatePlural("%1 个大小相同的文件没有上传记录，无法确认是否相同，没有上传："
                                  "用 --by-content 按内容比较。",
                                  "%1 个大小相同的文件没有上传记录，无法确认是否相同，没有上传："
                                  "用 --by-content 按内容比较。",
                                  static_cast<unsigned long>(nUnknown), {std::to_string(nUnknown)})
                : TranslatePlural(
                      "上传记录无法使用：%1 个大小相同的文件无法确认是否相同，没有上传："
                      "用 --by-content 按内容比较。",
                      "上传记录无法使用：%1 个大小相同的文件无法确认是否相同，没有上传："
                      "用 --by-content 按内容比较。",
                      static_cast<unsigned long>(nUnknown), {std::to_string(nUnknown)}));
        ++nFailed;
    }
    if (options.bDryRun)
        return nFailed > 0 ? kExitFailed : kExitOk;

    const std::string recordMessage = record.Message();
    if (counts.nUploads + counts.nDeletes > 0) {
        CPublisher publisher(command.site, record);
        publisher.SetPublicSite(command.publicSite);
        publisher.SetPublicReadRun(&command.publicRead);
        // A file that could not be compared leaves the picture of the folder in doubt, so
        // deletions are held while uploads may still go.
        if (nErrors > 0)
            publisher.HoldDeletions(Translate("有文件无法比较"));
        CSyncPrinter printer(command.site, command.console, counts.nUploads);
        const SyncOutcome outcome = ExecuteSyncPlan(publisher, plan, nullptr, &printer);
        PrintText(stdout, Translate("完成：上传 %d 个，删除 %d 个，失败 %d 个，结果未知 %d 个\n"),
                  outcome.nUploaded, outcome.nDeleted, outcome.nFailed, outcome.nUnknown);
        // An unknown result counts as a failure too, because nothing proves that the file arrived
        // or went.
        nFailed += outcome.nFailed + outcome.nUnknown;
        if (!outcome.strDeletionsHeld.empty()) {
            command.console.Message(TranslateWith(
                "%1，所以没有发送任何删除；解决问题后再运行一次。", {outcome.strDeletionsHeld}));
            ++nFailed;
        }
        if (record.Message() != recordMessage)
            command.console.Message(record.Message());
        // A broken record fails the run even if the files went through, because later comparisons
        // are given it.
        nFailed += record.Broke();
    } else {
        WriteText(stdout, Translate("没有要做的事。\n"));
    }
    if (counts.nNeedsFolder > 0) {
        command.console.Message(
            TranslatePlural("有 %1 个本地文件夹在网站上没有，其中的文件没有上传。",
                            "有 %1 个本地文件夹在网站上没有，其中的文件没有上传。",
                            static_cast<unsigned long>(counts.nNeedsFolder),
                            {std::to_string(counts.nNeedsFolder)}));
        ++nFailed;
    }
    // Errors reported elsewhere during the command count too, so a run with nFailed at 0 can still
    // end as failed.
    return nFailed > 0 || command.reportedErrors() > 0 ? kExitFailed : kExitOk;
}
