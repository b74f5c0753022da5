// sitedock-cli rm: delete files or empty folders of one folder, each proven.

#include "tools/cli/CliClient.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "tools/cli/Interrupt.h"

// A name that the listing lacks is reported and left out, while the others are still deleted.
void CCli::Rm() {
    std::string folder;
    if (!TargetFolder(m_options.strFolder.value_or("Root"), folder) || !m_site.ListFolder(folder))
        return;
    const CRemoteFolder target = CRemoteFolder::FromText(folder);
    std::vector<PublishDeletion> deletions;
    std::vector<std::string> names;
    for (const std::string& utf8 : m_options.arrOperands) {
        std::string name;
        if (!ToService(utf8, name))
            continue;
        // Looked up by the service's bytes, not by the UTF-8 text that was typed.
        const RemoteEntry* entry = FindListedEntry(m_site.m_arrEntries, name);
        if (!entry) {
            Fail(TranslateWith("文件夹 %1 中没有 %2", {ServiceToUtf8(folder), utf8}));
            continue;
        }
        // The service gets the name back as its page spelled it.
        deletions.push_back({target, entry->strName, false});
        // Grows in step with `deletions`, so that results[i] below can be told under the name the
        // user typed. A push to just one of the two would put wrong names in the messages.
        names.push_back(utf8);
    }
    if (deletions.empty())
        return;
    const int errorsBefore = m_reporter.Errors();
    // Answers nothing but the question whether to stop; deletions show no progress bar.
    struct CStopping : IPublishObserver {
        bool Stopping() override { return CInterruptWatch::Requested(); }
    } stopping;
    const std::vector<PublishResult> results = Publisher().Delete(deletions, &stopping);
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome != PublishOutcome::Done)
            FailWith(TR_NOOP("删除 %1 失败：%2"), TR_NOOP("删除 %1 结果未知：%2"), names[i],
                     results[i], errorsBefore);
    CheckRecord();
}
