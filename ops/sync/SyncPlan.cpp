#include "ops/sync/SyncPlan.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/LocalTree.h"
#include "ops/sync/RunProgress.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "platform/TextCodec.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <map>

SyncPlan::Counts SyncPlan::Selected() const {
    Counts counts;
    for (const SyncAction& action : arrActions) {
        if (action.kind == SyncActionKind::NeedsFolder) {
            ++counts.nNeedsFolder;
        } else if (action.bSelected && action.kind == SyncActionKind::Upload) {
            ++counts.nUploads;
            counts.nUploadBytes += action.item.nSize;
        } else if (action.bSelected && action.CanBeSelected()) {
            ++counts.nDeletes;
        }
    }
    return counts;
}

SyncPlan MakeSyncPlan(const FolderComparison& comparison, bool bDelete) {
    SyncPlan plan;
    plan.strDeletionsWithheld = comparison.strDeletionsWithheld;
    plan.mapListedFiles = comparison.mapListedFiles;
    for (const CompareItem& item : comparison.arrItems) {
        switch (item.kind) {
        case CompareKind::New:
            if (!item.bWaitsForFolder)
                plan.arrActions.push_back({SyncActionKind::Upload, true, item, {}});
            break;
        case CompareKind::Changed:
            plan.arrActions.push_back({SyncActionKind::Upload, true, item, {}});
            break;
        case CompareKind::Unknown:
            plan.arrActions.push_back({SyncActionKind::Upload, false, item, {}});
            break;
        case CompareKind::RemoteOnly: {
            SyncAction action{SyncActionKind::Delete, false, item, {}};
            action.strWithheld = !comparison.strDeletionsWithheld.empty()
                                     ? comparison.strDeletionsWithheld
                                 : item.bDeletable ? std::string()
                                 : item.strDetail.empty() ? std::string("不能确定文件已不在本地")
                                                          : item.strDetail;
            action.bSelected = bDelete && action.strWithheld.empty();
            plan.arrActions.push_back(std::move(action));
            break;
        }
        case CompareKind::NeedsFolder:
            plan.arrActions.push_back({SyncActionKind::NeedsFolder, false, item, {}});
            break;
        case CompareKind::Same:
        case CompareKind::Error:
            break;
        }
    }
    return plan;
}

std::string LargeDeletionQuestion(const SyncPlan& plan) {
    int nDeletes = 0;
    std::map<std::string, int> byFolder;
    for (const SyncAction& action : plan.arrActions)
        if (action.kind == SyncActionKind::Delete && action.bSelected && action.CanBeSelected()) {
            ++nDeletes;
            ++byFolder[action.item.strFolder];
        }
    if (nDeletes > kManyDeletions)
        return "将删除网站上的 " + std::to_string(nDeletes) + " 个文件。确定要删除这么多文件吗？";
    for (const auto& [folder, n] : byFolder) {
        auto listed = plan.mapListedFiles.find(folder);
        const int nListed = listed == plan.mapListedFiles.end() ? 0 : listed->second;
        if (2 * n > nListed)
            return "将删除网站上文件夹 " + ServiceToUtf8(folder) + " 的 " + std::to_string(n) +
                   " 个文件（它共有 " + std::to_string(nListed) + " 个），超过一半。确定要删除吗？";
    }
    return {};
}

namespace {

const RemoteEntry* FindListed(const std::vector<RemoteEntry>& entries, const std::string& name) {
    for (const RemoteEntry& entry : entries)
        if (entry.strName == name || DecodeEntities(entry.strName) == name)
            return &entry;
    return nullptr;
}

// An upload in flight: what was hashed just before it was sent.
struct SentUpload {
    const SyncAction* pAction;
    RecordedUpload sent;
};

} // namespace

SyncOutcome ExecuteSyncPlan(CSiteManager& site, CUploadRecord& record, const SyncPlan& plan,
                            CRunProgress* progress, ISyncObserver* observer) {
    SyncOutcome outcome;
    const bool bRecordWorked = record.Message().empty();
    std::map<std::string, std::vector<const SyncAction*>> byFolder;
    std::vector<std::string> order;
    for (const SyncAction& action : plan.arrActions) {
        if (!action.bSelected || !action.CanBeSelected())
            continue;
        auto& actions = byFolder[action.item.strFolder];
        if (actions.empty())
            order.push_back(action.item.strFolder);
        actions.push_back(&action);
    }
    if (progress)
        progress->Begin(int64_t(plan.Selected().nUploadBytes));

    auto end = [&](const SyncAction& action, SyncResult result, const std::string& detail) {
        if (result == SyncResult::Done)
            ++(action.kind == SyncActionKind::Upload ? outcome.nUploaded : outcome.nDeleted);
        else
            ++(result == SyncResult::Failed ? outcome.nFailed : outcome.nUnconfirmed);
        if (!detail.empty())
            outcome.arrMessages.push_back(action.item.strRelative + "：" + detail);
        if (observer)
            observer->ActionEnded(action, result, detail);
    };

    for (const std::string& folder : order) {
        std::vector<SentUpload> uploads;
        std::vector<const SyncAction*> deletions;
        for (const SyncAction* action : byFolder[folder]) {
            if (observer)
                observer->ActionStarted(*action);
            const CompareItem& item = action->item;
            if (action->kind == SyncActionKind::Delete) {
                if (site.DeleteEntry(item.strName, FolderPart(folder)))
                    deletions.push_back(action);
                else
                    end(*action, SyncResult::Failed, "");
                continue;
            }
            // The record is to hold the bytes that go out, so hash what is there now;
            // the site client refuses a file that changes while it is sent.
            SentUpload upload{action, {}};
            std::string error;
            if (!StatLocalFile(item.strLocalPath, upload.sent.nSize, upload.sent.nModifiedNs) ||
                !HashFile(item.strLocalPath, upload.sent.strHash, error)) {
                end(*action, SyncResult::Failed,
                    "无法读取本地文件" + (error.empty() ? std::string() : "：" + error));
                if (progress) {
                    progress->FileStarted(site.m_progress, int64_t(item.nSize));
                    progress->FileEnded();
                }
                continue;
            }
            site.m_progress.nBytesSent = 0;
            if (progress)
                progress->FileStarted(site.m_progress, int64_t(item.nSize));
            const bool bSent = site.UploadFile(item.strLocalPath, folder);
            if (progress)
                progress->FileEnded();
            if (bSent)
                uploads.push_back(upload);
            else
                end(*action, SyncResult::Failed, "");
        }
        if (uploads.empty() && deletions.empty())
            continue;
        // The service's answers say nothing; only its listing shows what it did.
        const bool bListed = site.ListFolder(folder);
        const bool bBatch = bListed && record.BeginBatch();
        for (const SentUpload& upload : uploads) {
            const RemoteEntry* listed =
                bListed ? FindListed(site.m_arrEntries, upload.pAction->item.strName) : nullptr;
            if (!bListed) {
                end(*upload.pAction, SyncResult::Unconfirmed, "无法列出文件夹来确认上传");
            } else if (!listed) {
                end(*upload.pAction, SyncResult::Unconfirmed,
                    "上传后文件夹中没有它：服务没有保存它");
            } else if (listed->strSize != FormatByteSize(upload.sent.nSize)) {
                end(*upload.pAction, SyncResult::Unconfirmed,
                    "上传后服务列出的大小是 " + listed->strSize + "，应为 " +
                        FormatByteSize(upload.sent.nSize));
            } else {
                record.Store(MakeRecordKey(site, folder, upload.pAction->item.strName),
                             upload.sent);
                end(*upload.pAction, SyncResult::Done, "");
            }
        }
        if (bBatch)
            record.EndBatch();
        for (const SyncAction* action : deletions) {
            if (!bListed)
                end(*action, SyncResult::Unconfirmed, "无法列出文件夹来确认删除");
            else if (FindListed(site.m_arrEntries, action->item.strName))
                end(*action, SyncResult::Unconfirmed, "删除后它仍在文件夹中：服务没有删除它");
            else
                end(*action, SyncResult::Done, "");
        }
    }
    if (bRecordWorked && !record.Message().empty())
        outcome.arrMessages.push_back(record.Message());
    return outcome;
}
