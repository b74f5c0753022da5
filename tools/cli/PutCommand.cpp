// sitedock-cli put: upload files into one folder of the site, each proven.

#include "tools/cli/CliClient.h"

#include "ops/sync/SyncNames.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "tools/cli/Interrupt.h"

#include <map>

// Goes over the operands twice. The first pass looks for names that clash, and one clash stops the
// whole command; the second checks each file against the listing and leaves out just the ones with
// a problem.
void CCli::Put() {
    std::string folder;
    if (!TargetFolder(m_options.strFolder.value_or("Root"), folder))
        return;
    // Two operands of one name would both land on it: the first would be
    // replaced by the second and said to be uploaded.
    std::map<std::string, std::string> byName;
    bool bClash = false;
    for (const std::string& typed : m_options.arrOperands) {
        const std::string path = NativeLocalPath(typed);
        std::string remoteName;
        // Passed over silently here, because the second pass converts the name again through
        // ToService.
        if (!Utf8ToService(LocalFileName(path), remoteName))
            continue;
        // emplace keeps the first entry of a name, so `at` still holds the earlier path: for
        // a/x.htm and b/x.htm the message names both, in that order.
        auto [at, bNew] = byName.emplace(remoteName, path);
        if (!bNew) {
            bClash = true;
            Fail(TranslateWith("%1 和 %2 在网站上是同一个名称 %3：没有上传任何文件。"
                               "请分开上传到不同的文件夹",
                               {at->second, path, LocalFileName(path)}));
        }
    }
    // Tested after the loop, so that every clash is told, and before the listing, so that a clash
    // costs no request.
    if (bClash || !m_site.ListFolder(folder))
        return;
    const CRemoteFolder target = CRemoteFolder::FromText(folder);
    // A copy, so the pointers that FindListedEntry gives do not depend on the site's own list.
    const std::vector<RemoteEntry> before = m_site.m_arrEntries;
    std::vector<PublishUpload> uploads;
    for (const std::string& typed : m_options.arrOperands) {
        // The form carries the path as the system writes it.
        const std::string path = NativeLocalPath(typed);
        if (const std::string problem = RegularFileProblem(path); !problem.empty()) {
            Fail(TranslateWith("上传 %1 失败：%2", {path, problem}));
            continue;
        }
        std::string remoteName;
        if (!ToService(LocalFileName(path), remoteName))
            continue;
        const RemoteEntry* listed = FindListedEntry(before, remoteName);
        if (listed && m_options.bNoClobber) {
            Fail(TranslateWith("没有上传 %1：文件夹 %2 中已有同名文件（%3），"
                               "--no-clobber 不替换它",
                               {path, ServiceToUtf8(target.Text()), listed->strSize}));
            continue;
        }
        // The upload takes along what the listing showed: true and the size for a file that is
        // there, false and an empty size for a new one.
        uploads.push_back({path, target, remoteName,
                           ListedBefore{listed != nullptr, listed ? listed->strSize : ""}});
    }
    if (uploads.empty())
        return;
    // A progress bar for the file that goes; the engine says what became of it.
    struct CBars : IPublishObserver {
        CCli& cli;
        // Held by reference and read by index, so `uploads` must stay unchanged until Upload
        // returns.
        const std::vector<PublishUpload>& uploads;
        std::unique_ptr<CUploadProgressBar> pBar;
        CBars(CCli& c, const std::vector<PublishUpload>& u) : cli(c), uploads(u) {}
        void UploadStarting(size_t index, int64_t total) override {
            pBar = std::make_unique<CUploadProgressBar>(cli.m_console, cli.m_site.m_progress,
                                                        uploads[index].strLocalPath, total);
        }
        void UploadSent(size_t, const PublishResult&) override { pBar.reset(); }
        bool Stopping() override { return CInterruptWatch::Requested(); }
    } bars(*this, uploads);
    const int errorsBefore = m_reporter.Errors();
    const std::vector<PublishResult> results = Publisher().Upload(uploads, &bars);
    // Results are matched to uploads by position.
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome != PublishOutcome::Done)
            FailWith(TR_NOOP("上传 %1 失败：%2"), TR_NOOP("上传 %1 结果未知：%2"),
                     uploads[i].strLocalPath, results[i], errorsBefore);
    CheckRecord();
}
