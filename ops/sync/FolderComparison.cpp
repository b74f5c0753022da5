#include "ops/sync/FolderComparison.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/LocalTree.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "platform/TextCodec.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <chrono>
#include <deque>
#include <set>
#include <unordered_map>

namespace {

struct ListedFolder {
    std::vector<RemoteEntry> arrEntries;
    std::vector<bool> arrMatched;
    std::unordered_map<std::string, size_t> byName; // as spelled, and with references read
};

using RecordUpdates = std::vector<std::pair<RecordKey, RecordedUpload>>;

// Settles a file of the same listed size through the record, then by content.
// What it learns for the record goes to `updates`, written in one go at the end.
void Classify(CSiteManager& site, CUploadRecord& record, const CompareOptions& options,
              CompareItem& item, RecordUpdates& updates) {
    if (!ListedSizeHolds(item.strListedSize, item.nSize)) {
        item.kind = CompareKind::Changed;
        return;
    }
    std::string error;
    const RecordKey key = MakeRecordKey(site, item.strFolder, item.strName);
    if (auto sent = record.Find(key)) {
        // Size and time prove nothing (an edit in place can restore the time):
        // only the hash of the bytes sent does.
        if (!ListedSizeHolds(item.strListedSize, sent->nSize)) {
            item.kind = CompareKind::Unknown;
            item.strDetail = "服务上的文件不是 Sitedock 上次发送的那个";
        } else if (!HashFile(item.strLocalPath, item.strHash, error)) {
            item.kind = CompareKind::Error;
            item.strDetail = "无法读取：" + error;
            return;
        } else if (item.strHash == sent->strHash) {
            item.kind = CompareKind::Same;
            return;
        } else {
            item.kind = CompareKind::Changed;
            return;
        }
    } else {
        item.kind = CompareKind::Unknown;
        item.strDetail = "大小相同，没有上传记录";
    }
    if (!options.bByContent)
        return;
    std::string stored;
    if (!ReadPublicFile(site, options.publicSite, item.strFolder, item.strName, stored, error)) {
        item.strDetail = error;
        return;
    }
    if (item.strHash.empty() && !HashFile(item.strLocalPath, item.strHash, error)) {
        item.kind = CompareKind::Error;
        item.strDetail = "无法读取：" + error;
        return;
    }
    if (HashBytes(stored) == item.strHash) {
        item.kind = CompareKind::Same;
        item.strDetail.clear();
        updates.push_back({key, {item.nSize, item.nModifiedNs, item.strHash}});
    } else {
        item.kind = CompareKind::Changed;
        item.strDetail = "内容与服务上的不同";
    }
}

} // namespace

FolderComparison CompareFolder(CSiteManager& site, CUploadRecord& record,
                               const CompareOptions& options) {
    FolderComparison result;
    const std::string& target = options.strTarget;
    const std::string targetPart = FolderPart(target);

    LocalTree tree;
    std::string error;
    if (!ScanLocalTree(options.strLocalRoot, tree, error)) {
        result.arrMessages.push_back("无法读取本地文件夹 " + options.strLocalRoot + "：" + error);
        return result;
    }
    result.arrMessages = tree.arrProblems;

    auto list = [&](const std::string& folder) {
        const auto start = std::chrono::steady_clock::now();
        ++result.nListings;
        const bool bListed = site.ListFolder(folder);
        result.dListingSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return bListed;
    };

    // Every folder any page linked to; a listed name is a folder when it is one of them.
    std::set<std::string> linked;
    auto takeLinks = [&] {
        for (const std::string& folder : site.GetFolders())
            linked.insert(folder);
    };
    if (target != "Root") {
        if (!list("Root"))
            return result;
        takeLinks();
        if (!linked.count(target)) {
            result.arrMessages.push_back("服务上没有文件夹 " + ServiceToUtf8(target) +
                                         "：请先在网站上建立它");
            return result;
        }
    }

    std::unordered_map<std::string, ListedFolder> listed;
    std::vector<std::string> order;
    std::deque<std::string> pending{target};
    std::set<std::string> seen{target};
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        if (!list(folder))
            return result;
        takeLinks();
        ListedFolder& entry = listed[folder];
        entry.arrEntries = std::move(site.m_arrEntries);
        site.m_arrEntries.clear();
        order.push_back(folder);
        for (const std::string& sub : site.GetFolders())
            if (sub.compare(0, targetPart.size(), targetPart) == 0 && seen.insert(sub).second)
                pending.push_back(sub);
    }
    for (auto& [folder, entry] : listed) {
        entry.arrMatched.assign(entry.arrEntries.size(), false);
        for (size_t i = 0; i < entry.arrEntries.size(); ++i) {
            const std::string& name = entry.arrEntries[i].strName;
            entry.byName.emplace(name, i);
            entry.byName.emplace(DecodeEntities(name), i);
        }
    }
    auto isFolder = [&](const std::string& folder, const std::string& name) {
        return linked.count(FolderPart(folder) + name + "/") != 0;
    };

    // Local folders, as remote folder texts; those that cannot be named are errors.
    std::unordered_map<std::string, std::string> remoteOf{{"", target}};
    for (const std::string& relative : tree.arrFolders) {
        CompareItem item;
        item.strRelative = relative;
        item.strLocalPath = options.strLocalRoot + "/" + relative;
        std::string bytes;
        if (!Utf8ToService(relative, bytes)) {
            item.kind = CompareKind::Error;
            item.strDetail = "文件夹名不是有效的 UTF-8，无法转换成服务使用的编码（GB18030）";
            result.arrItems.push_back(std::move(item));
            continue;
        }
        item.strFolder = targetPart + bytes;
        remoteOf[relative] = item.strFolder;
        if (!listed.count(item.strFolder)) {
            item.kind = CompareKind::NeedsFolder;
            result.arrItems.push_back(std::move(item));
        }
    }

    RecordUpdates updates;
    for (const LocalFile& file : tree.arrFiles) {
        CompareItem item;
        item.strRelative = file.strRelative;
        item.strLocalPath = options.strLocalRoot + "/" + file.strRelative;
        item.nSize = file.nSize;
        item.nModifiedNs = file.nModifiedNs;
        const size_t slash = file.strRelative.rfind('/');
        const std::string parent =
            slash == std::string::npos ? std::string() : file.strRelative.substr(0, slash + 1);
        const std::string base =
            slash == std::string::npos ? file.strRelative : file.strRelative.substr(slash + 1);
        auto folder = remoteOf.find(parent);
        if (folder == remoteOf.end()) {
            item.kind = CompareKind::Error;
            item.strDetail = "所在文件夹的名称无法转换成服务使用的编码";
            result.arrItems.push_back(std::move(item));
            continue;
        }
        item.strFolder = folder->second;
        if (!Utf8ToService(base, item.strName)) {
            item.kind = CompareKind::Error;
            item.strDetail = "文件名不是有效的 UTF-8，无法转换成服务使用的编码（GB18030）";
            result.arrItems.push_back(std::move(item));
            continue;
        }
        auto remote = listed.find(item.strFolder);
        if (remote == listed.end()) {
            item.kind = CompareKind::New;
            item.bWaitsForFolder = true;
            result.arrItems.push_back(std::move(item));
            continue;
        }
        auto match = remote->second.byName.find(item.strName);
        if (match == remote->second.byName.end()) {
            item.kind = CompareKind::New;
        } else if (isFolder(item.strFolder, remote->second.arrEntries[match->second].strName)) {
            item.kind = CompareKind::Error;
            item.strDetail = "服务上同名的是一个文件夹";
        } else {
            remote->second.arrMatched[match->second] = true;
            item.strListedSize = remote->second.arrEntries[match->second].strSize;
            Classify(site, record, options, item, updates);
        }
        result.arrItems.push_back(std::move(item));
    }

    if (!updates.empty()) {
        const bool bBatch = record.BeginBatch();
        for (const auto& [key, upload] : updates)
            record.Store(key, upload);
        if (bBatch)
            record.EndBatch();
    }

    for (const std::string& folder : order) {
        const ListedFolder& entry = listed[folder];
        for (size_t i = 0; i < entry.arrEntries.size(); ++i) {
            const RemoteEntry& remote = entry.arrEntries[i];
            if (entry.arrMatched[i] || isFolder(folder, remote.strName))
                continue;
            CompareItem item;
            item.kind = CompareKind::RemoteOnly;
            item.strFolder = folder;
            item.strName = remote.strName;
            item.strListedSize = remote.strSize;
            item.strRelative =
                ServiceToUtf8(FolderPart(folder).substr(targetPart.size()) + remote.strName);
            result.arrItems.push_back(std::move(item));
        }
    }
    if (!record.Message().empty())
        result.arrMessages.push_back(record.Message());
    result.bComplete = true;
    return result;
}
