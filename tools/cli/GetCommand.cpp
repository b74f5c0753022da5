// sitedock-cli get: read chosen files and folders of the site into a local folder.

#include "ops/sync/MirrorRecord.h"
#include "ops/sync/SiteMirror.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"
#include "tools/cli/MirrorPrinter.h"
#include "tools/cli/SyncCommand.h"
#include "tools/cli/TerminalText.h"
#include "tools/cli/UploadProgressBar.h"

#include <cstdio>

namespace {

// The same meanings as in the help text: 1 for a failed operation, 2 for wrong usage.
constexpr int kExitFailed = 1, kExitUsage = 2;

} // namespace

// Operands and destination are checked before the record is opened and the login is made, so a
// usage error ends the command without contacting the service.
int RunGetCommand(CliSiteCommand& command) {
    const CliOptions& options = command.options;
    MirrorOptions get;
    get.bOverwrite = options.bOverwrite;
    get.pPublicRead = &command.publicRead;
    for (const std::string& remote : options.arrOperands) {
        std::string bytes;
        // Selections are kept in the service's encoding, not in UTF-8. One operand that cannot be
        // converted ends the whole command, so no part of the selection is fetched.
        if (!Utf8ToService(remote, bytes)) {
            command.console.Message(TranslateWith(
                "“%1” 不是有效的 UTF-8 文本，无法转换成服务使用的编码", {ShownOnStderr(remote)}));
            return kExitUsage;
        }
        // Paths count from the root with or without the slash: "a.htm" and "/a.htm" select the
        // same file.
        get.arrSelection.push_back(bytes[0] == '/' ? bytes : "/" + bytes);
    }
    std::string destination = options.strFolder.value_or(".");
    if (!ForgiveQuoteSlip("get", destination, command.console))
        return kExitUsage;
    // The mirror's record: a file either of them wrote and nobody changed since
    // is replaced without --overwrite, as the mirror does.
    CMirrorRecord record;
    // The record belongs to the chosen site; strSiteId is empty for the first one.
    record.Open(CMirrorRecord::DefaultPath(options.strSiteId));
    if (!record.Message().empty())
        command.console.Message(record.Message());
    // A failed login returns before MirrorSite runs, so no local file has been touched by then.
    if (!command.site.Login())
        return kExitFailed;
    CMirrorPrinter printer(command.console, false);
    // Copied before MirrorSite works with the record, so it holds the message as already shown
    // above, and EndMirrorCommand receives it beside the record's later state.
    const std::string recordMessage = record.Message();
    const MirrorOutcome outcome =
        MirrorSite(command.site, command.publicSite, destination, record, get, &printer);
    return EndMirrorCommand(command.console, command.reportedErrors(), outcome, record,
                            recordMessage,
                            TR_NOOP("有 %1 个本地文件与网站上的不同，已保留不动。"
                                    "要用网站上的版本替换它们，请加 --overwrite。"),
                            TR_NOOP("完成：保存 %d 个文件，相同 %d 个，冲突 %d 个，失败 %d 个%s\n"),
                            TR_NOOP("（没有读完选中的文件）"));
}
