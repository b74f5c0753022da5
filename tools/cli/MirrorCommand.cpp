// sitedock-cli mirror: read the whole site back into a local folder.

#include "ops/sync/SiteMirror.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"
#include "tools/cli/SyncCommand.h"
#include "tools/cli/UploadProgressBar.h"

#include <cstdio>

namespace {

constexpr int kExitOk = 0, kExitFailed = 1;

// Receives the per-file results of MirrorSite while it runs. It keeps only a reference, so the
// console must outlive it.
class CMirrorPrinter : public IMirrorObserver {
public:
    explicit CMirrorPrinter(CConsole& console) : m_console(console) {}
    void FileMirrored(const std::string& relative, bool written) override {
        std::printf("%s\t%s\n", written ? Translate("已保存") : Translate("相同"),
                    relative.c_str());
        // stdout is usually fully buffered when it is a pipe or file; flushing shows each line as
        // its file is finished.
        std::fflush(stdout);
    }
    void FileFailed(const std::string& relative, const std::string& why) override {
        m_console.Message(TranslateWith("读回 %1 失败：%2", {relative, why}));
    }

private:
    CConsole& m_console;
};

} // namespace

int RunMirrorCommand(CliSiteCommand& command) {
    if (!command.site.Login())
        return kExitFailed;
    CMirrorPrinter printer(command.console);
    const MirrorOutcome outcome =
        MirrorSite(command.site, command.publicSite, command.options.arrOperands[0], &printer);
    // Explains a run that stopped early without any counted file failure, using just the first
    // message.
    if (!outcome.bComplete && outcome.nFailed == 0 && !outcome.arrMessages.empty())
        command.console.Message(outcome.arrMessages.front());
    std::printf(Translate("完成：保存 %d 个文件，相同 %d 个，失败 %d 个%s\n"), outcome.nWritten,
                outcome.nIdentical, outcome.nFailed,
                outcome.bComplete ? "" : Translate("（没有读完整个网站）"));
    // Success needs a complete run, no failed file and no error reported through the command; the
    // last test catches problems the outcome's counters do not include.
    return outcome.bComplete && outcome.nFailed == 0 && command.reportedErrors() == 0 ? kExitOk
                                                                                      : kExitFailed;
}
