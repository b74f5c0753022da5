/*
 * Compares a local folder with its target folder on the site and reports, item by item, what is
 * new, changed, the same, unknown or only on the site. CompareFolder reads the ignore rules and
 * the local tree, walks the site's listings from the target down, and pairs files by their name in
 * the service's encoding. Classify settles each pair from the sizes, the upload record and, if
 * asked, the public copy. Site files left without a partner go to CLocalIndex, which must prove
 * them gone locally before they are marked deletable. A listing that fails ends the comparison
 * early, since a partial view of the site could mislead.
 */
#include "ops/sync/FolderComparison.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/IgnoreRules.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "platform/FileAccess.h"
#include "platform/NameFolding.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"
#include "site/UploadName.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <set>
#include <unordered_map>

namespace {

// One site folder as its page lists it. arrMatched runs parallel to arrEntries, and byName gives
// an index into both, keyed by the name in the service's own bytes. The two are filled only once
// repeated rows are gone, because removing rows would shift the indexes.
struct ListedFolder {
    std::vector<RemoteEntry> arrEntries;
    std::vector<bool> arrMatched;
    std::unordered_map<std::string, size_t> byName;
};

using RecordUpdates = std::vector<std::pair<RecordKey, RecordedUpload>>;

// Settles a file of the same listed size through the record, then by content.
// What it learns for the record goes to `updates`, written in one go at the end.
void Classify(CSiteManager& site, CUploadRecord& record, const CompareOptions& options,
              CPublicReadRun& publicRead, CompareItem& item, RecordUpdates& updates) {
    // A listed size that cannot stand for the local size already proves a difference, so neither
    // the record nor the file's bytes are read.
    if (!ListedSizeHolds(item.strListedSize, item.nSize)) {
        item.kind = CompareKind::Changed;
        return;
    }
    std::string error;
    const RecordKey key = MakeRecordKey(site, item.strFolder, item.strName);
    if (auto sent = record.Find(key)) {
        // The modification time alone proves nothing (an edit in place can put
        // it back), but the entry's change time cannot be set by hand: the same
        // size and both times mean the very file that was hashed. Otherwise
        // only the hash of the bytes sent tells.
        const bool bUntouched = sent->nChangedNs != 0 && sent->nChangedNs == item.nChangedNs &&
                                sent->nModifiedNs == item.nModifiedNs && sent->nSize == item.nSize;
        // The record helps only while it describes what the site holds now. If the listed size
        // does not fit the recorded one, something else was stored there since, and the recorded
        // hash says nothing about it.
        if (!ListedSizeHolds(item.strListedSize, sent->nSize)) {
            item.kind = CompareKind::Unknown;
            item.strDetail = Translate("服务上的文件不是 Sitedock 上次发送的那个");
        } else if (bUntouched) {
            // The hash comes from the record here, so an untouched file costs no read.
            item.strHash = sent->strHash;
            item.kind = CompareKind::Same;
            return;
        } else if (!HashFile(item.strLocalPath, item.strHash, error)) {
            item.kind = CompareKind::Error;
            item.strDetail = TranslateWith("无法读取：%1", {error});
            return;
        } else if (item.strHash == sent->strHash) {
            item.kind = CompareKind::Same;
            // Touched but unchanged: the next comparison need not read it again.
            if (item.nChangedNs != 0)
                updates.push_back(
                    {key, {sent->nSize, item.nModifiedNs, item.strHash, item.nChangedNs}});
            return;
        } else {
            item.kind = CompareKind::Changed;
            return;
        }
    } else {
        item.kind = CompareKind::Unknown;
        item.strDetail = Translate("大小相同，没有上传记录");
    }
    // Only items still Unknown get this far. Unless comparing by content was asked for, they stay
    // Unknown with the reason set above.
    if (!options.bByContent)
        return;
    std::string stored;
    // Taken before the read, to tell whether this very read makes the whole run fail. If it does,
    // the item gets the general reason and the failure itself goes to the messages; otherwise the
    // item keeps its own error.
    const bool bFailedBefore = !publicRead.Failure().empty();
    if (!ReadPublicFile(site, options.publicSite, item.strFolder, item.strName, stored, error, 0,
                        &publicRead)) {
        // The address's own failure is told once, in the comparison's messages.
        item.strDetail =
            bFailedBefore || publicRead.Failure().empty() ? error : CPublicReadRun::NotReadReason();
        return;
    }
    // The hash is already there if the file was hashed for the record; it is still empty when
    // there was no record or its size did not fit. The local file is read only after the public
    // copy has arrived.
    if (item.strHash.empty() && !HashFile(item.strLocalPath, item.strHash, error)) {
        item.kind = CompareKind::Error;
        item.strDetail = TranslateWith("无法读取：%1", {error});
        return;
    }
    if (HashBytes(stored) == item.strHash) {
        item.kind = CompareKind::Same;
        item.strDetail.clear();
        // Equal content is as good as a record of sending: the next comparison can settle this
        // file without fetching it.
        updates.push_back({key, {item.nSize, item.nModifiedNs, item.strHash, item.nChangedNs}});
    } else {
        item.kind = CompareKind::Changed;
        item.strDetail = Translate("内容与服务上的不同");
    }
}

// What the local side holds, folder by folder, to tell whether a site file
// is gone from it: every name read, keyed by its folded form.
class CLocalIndex {
public:
    explicit CLocalIndex(const LocalTree& tree) : m_tree(tree) {
        // The root must have an entry even when nothing is in it, or WhyNotGone would take an
        // empty root for one that was not read.
        m_folders[""];
        for (const std::string& folder : tree.arrFolders) {
            m_folders[folder];
            // Folder texts end in "/". Without it, "a/b/" is entered as the name "b" in the folder
            // "a/".
            Add(folder.substr(0, folder.size() - 1), Kind::Folder);
        }
        for (const LocalFile& file : tree.arrFiles)
            Add(file.strRelative, Kind::File);
        for (const LocalUnpublished& other : tree.arrUnpublished)
            Add(other.strRelative, Kind::Unpublished);
        // Ignored items still exist locally, so they count as present. A skipped folder gets no
        // contents here, so a site file below it is not proved gone.
        for (const std::string& skipped : tree.arrSkipped)
            Add(skipped.back() == '/' ? skipped.substr(0, skipped.size() - 1) : skipped,
                skipped.back() == '/' ? Kind::Folder : Kind::File);
    }

    // Empty when the local side proves that no file `relative` (UTF-8 names
    // below the root, "/" between them) is there any more; else why not.
    std::string WhyNotGone(const std::string& relative) const {
        // Goes down one name at a time. For "img/a.png" it looks up "img" in the root, then
        // "a.png" in "img/". Each folder on the way must have been read completely, or the absence
        // of a name in it proves nothing.
        std::string folder;
        size_t start = 0;
        for (;;) {
            const size_t slash = relative.find('/', start);
            // On the last name slash is npos, and the count npos - start is large enough to take
            // the whole rest.
            const std::string name = relative.substr(start, slash - start);
            auto it = m_folders.find(folder);
            if (it == m_folders.end() || !m_tree.IsComplete(folder))
                return TranslateWith("本地文件夹 %1 没有完整读取，不能确定文件已不在本地",
                                     {Shown(folder)});
            // A name that cannot be folded might be the very one looked for, so a single one
            // leaves the whole folder in doubt.
            if (!it->second.strUnconvertible.empty())
                return TranslateWith(
                    "本地文件夹 %1 中有名称不是有效 UTF-8 的项目（%2），不能确定文件已不在本地",
                    {Shown(folder), it->second.strUnconvertible});
            std::string key;
            if (!FoldName(name, key))
                return TranslateWith("网站上的名称 %1 无法与本地的名称比较，不能确定文件已不在本地",
                                     {relative});
            auto found = it->second.byKey.find(key);
            if (found == it->second.byKey.end())
                return {}; // nothing of that name, nor a folder that could hold it
            const bool bLast = slash == std::string::npos;
            const std::vector<Entry>& entries = found->second;
            // Going deeper takes a folder of exactly this spelling. If only "IMG" exists for
            // "img/a.png", the walk stops and the other spelling is given as the reason.
            if (!bLast && std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                    return e.kind == Kind::Folder && e.strName == name;
                })) {
                folder += name + "/";
                start = slash + 1;
                continue;
            }
            // There is at least one entry, since Add creates a key only together with one. Any
            // entry under the key rules out deletion; the first one only picks the wording.
            const Entry& entry = entries.front();
            if (entry.kind == Kind::Unpublished)
                return TranslateWith("本地的 %1 是没有跟随的链接或特殊文件",
                                     {folder + entry.strName});
            if (entry.strName != name)
                return TranslateWith("本地有只差大小写或 Unicode 形式的 %1",
                                     {folder + entry.strName});
            return TranslateWith(entry.kind == Kind::Folder ? TR_NOOP("本地有同名的文件夹 %1")
                                                            : TR_NOOP("本地有同名的文件 %1"),
                                 {folder + entry.strName});
        }
    }

private:
    enum class Kind { File, Folder, Unpublished };
    struct Entry {
        std::string strName;
        Kind kind;
    };
    // Several entries can share a key: where the file system tells case apart, "A.txt" and "a.txt"
    // may lie side by side.
    struct Folder {
        std::unordered_map<std::string, std::vector<Entry>> byKey;
        std::string strUnconvertible; // a name in it that is not UTF-8, shown
    };

    // The root's own text is empty and would leave a gap in the message, so a phrase stands for
    // it.
    static std::string Shown(const std::string& folder) {
        return folder.empty() ? std::string(Translate("（所选文件夹本身）")) : folder;
    }

    void Add(const std::string& relative, Kind kind) {
        const size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        // Creates the parent if it is not there yet, so the order in which items are added does
        // not matter.
        Folder& folder = m_folders[parent];
        std::string key;
        if (!FoldName(name, key)) {
            folder.strUnconvertible = ServiceToUtf8(name); // shown, whatever its bytes
            return;
        }
        folder.byKey[key].push_back({name, kind});
    }

    // Held by reference: the tree must outlive the index and stay unchanged while it is used.
    const LocalTree& m_tree;
    std::unordered_map<std::string, Folder> m_folders;
};

// Whether the local folder's file system takes names that differ only in case
// for one, told by a name it holds; nothing is written in the user's folder.
bool LocalSideIgnoresCase(const CompareOptions& options, const LocalTree& tree) {
    if (options.nameCase != LocalNameCase::Probe)
        return options.nameCase == LocalNameCase::Ignored;
    std::set<std::string> names;
    for (const LocalFile& file : tree.arrFiles)
        names.insert(file.strRelative);
    for (const std::string& folder : tree.arrFolders)
        names.insert(folder.substr(0, folder.size() - 1));
    for (const std::string& name : names) {
        const std::string other = WithOtherCase(name);
        // The other spelling must not be a listed name itself. If both "a.txt" and "A.txt" exist,
        // finding either one says nothing about how the file system treats case.
        if (other != name && !names.count(other))
            return FolderIgnoresCase(options.strLocalRoot, name, false);
    }
    // No name could serve, for instance because the folder is empty or its names have no letters
    // with case; the root is asked without one.
    return FolderIgnoresCase(options.strLocalRoot, "", false);
}

} // namespace

// Works in a fixed order: ignore rules, local tree, site listings, local folders, local files,
// then what only the site has. The last step relies on the matches marked by the one before it.
// Problems with single items become items of kind Error, while a failure that spoils the whole
// picture returns at once.
FolderComparison CompareFolder(CSiteManager& site, CUploadRecord& record,
                               const CompareOptions& options) {
    FolderComparison result;
    const std::string& target = options.strTarget;
    const std::string targetPart = FolderPart(target);

    std::string error;
    const CIgnoreRules rules = LoadIgnoreRules(options.strLocalRoot, error);
    if (!error.empty()) {
        // Publishing without them could send what the user meant to keep off the site.
        result.arrMessages.push_back(error);
        return result;
    }
    LocalTree tree;
    const LocalTreeFilter ignored = [&rules](const std::string& relative, bool bFolder) {
        return rules.Ignores(relative, bFolder);
    };
    if (!(options.fnReadLocalTree ? options.fnReadLocalTree
                                  : ReadLocalTree)(options.strLocalRoot, tree, error, ignored)) {
        result.arrMessages.push_back(
            TranslateWith("无法读取本地文件夹 %1：%2", {options.strLocalRoot, error}));
        return result;
    }
    result.arrMessages = tree.arrProblems;
    CPublicReadRun ownPublicRead;
    CPublicReadRun& publicRead = options.pPublicRead ? *options.pPublicRead : ownPublicRead;
    // The caller may pass a run already used for other comparisons. Its state is noted here so
    // that only what this comparison adds is reported below.
    const bool bPublicFailedBefore = !publicRead.Failure().empty();
    const int nNotReadBefore = publicRead.NotRead();
    result.arrIgnored = tree.arrSkipped;
    result.strLocalRoot = tree.strRoot.empty() ? options.strLocalRoot : tree.strRoot;
    // Empty folders (a mount point's) or ignored files prove nothing gone either.
    result.bLocalRootEmpty =
        tree.IsComplete("") && tree.arrFiles.empty() && tree.arrUnpublished.empty();
    const CLocalIndex localIndex(tree);
    // A remote path below the target as the local side would name it.
    auto localName = [&](const std::string& folder, const std::string& name) {
        // Cuts the target's prefix and converts the rest to UTF-8: with the target "a/", the file
        // "x.html" in "a/b/" becomes "b/x.html". The cut is made on the service's bytes, before
        // the conversion can change lengths.
        return ServiceToUtf8(FolderPart(folder).substr(targetPart.size()) + name);
    };

    auto list = [&](const std::string& folder) {
        const auto start = std::chrono::steady_clock::now();
        // Counted before the call, so a failed listing is counted and timed too.
        ++result.nListings;
        const bool bListed = site.ListFolder(folder);
        result.dListingSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return bListed;
    };

    // Every folder any page linked to; a listed name is a folder when it is one of them.
    std::set<std::string> linked;
    // The links are gathered after each listing, because a folder may be linked from a page other
    // than the one that lists its name.
    auto takeLinks = [&] {
        for (const std::string& folder : site.GetFolders())
            linked.insert(folder);
    };
    // Root is listed first to see whether the target is linked there. A missing target ends the
    // comparison with advice, not with a long list of new files.
    if (target != "Root") {
        if (!list("Root"))
            return result;
        takeLinks();
        if (!linked.count(target)) {
            result.arrMessages.push_back(TranslateWith(
                "服务上没有文件夹 %1。Sitedock 不能建立文件夹：请在浏览器里登录服务的网站，"
                "在它的文件管理页面上建立这个文件夹，再比较一次。",
                {ServiceToUtf8(target)}));
            return result;
        }
    }

    std::unordered_map<std::string, ListedFolder> listed;
    std::vector<std::string> order;
    // The site is walked breadth first. A folder enters seen when it is first met, so pages that
    // link to each other do not cause a loop or a second listing.
    std::deque<std::string> pending{target};
    std::set<std::string> seen{target};
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        // One failed listing gives up the whole walk; otherwise every local file in that folder
        // would look new.
        if (!list(folder))
            return result;
        takeLinks();
        ListedFolder& entry = listed[folder];
        entry.arrEntries = std::move(site.m_arrEntries);
        // A vector that was moved from holds nothing certain, so it is cleared before the next
        // listing.
        site.m_arrEntries.clear();
        order.push_back(folder);
        for (const std::string& sub : site.GetFolders()) {
            // Pages may also link to folders outside the target; the prefix test keeps the walk
            // below it.
            if (sub.compare(0, targetPart.size(), targetPart) != 0 || !seen.insert(sub).second)
                continue;
            const std::string relative = localName(sub, "");
            // An ignored folder is reported but not listed, so none of the files in it can turn up
            // as site-only.
            if (rules.Ignores(relative.substr(0, relative.size() - 1), true))
                result.arrIgnored.push_back(relative);
            else
                pending.push_back(sub);
        }
    }
    for (auto& [folder, entry] : listed) {
        // A row the page repeats is one file: matched, counted and deleted once.
        std::vector<RemoteEntry> unique;
        unique.reserve(entry.arrEntries.size());
        // The index is the place the row is about to take in unique. emplace refuses a name it
        // already has, so the first of several equal rows stays.
        for (RemoteEntry& remote : entry.arrEntries)
            if (entry.byName.emplace(remote.strName, unique.size()).second)
                unique.push_back(std::move(remote));
        entry.arrEntries = std::move(unique);
        entry.arrMatched.assign(entry.arrEntries.size(), false);
    }
    auto isFolder = [&](const std::string& folder, const std::string& name) {
        return linked.count(FolderPart(folder) + name + "/") != 0;
    };

    // Local folders, as remote folder texts; those that cannot be named are errors.
    std::unordered_map<std::string, std::string> remoteOf{{"", target}};
    for (const std::string& relative : tree.arrFolders) {
        CompareItem item;
        item.strRelative = relative;
        item.strLocalPath = JoinLocalPath(options.strLocalRoot, relative);
        std::string bytes;
        if (!Utf8ToService(relative, bytes)) {
            item.kind = CompareKind::Error;
            item.strDetail =
                Translate("文件夹名不是有效的 UTF-8，无法转换成服务使用的编码（GB18030）");
            result.arrItems.push_back(std::move(item));
            continue;
        }
        item.strFolder = targetPart + bytes;
        // Entered even if the site lacks the folder, so that its files become New items waiting
        // for it and not errors.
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
        item.strLocalPath = JoinLocalPath(options.strLocalRoot, file.strRelative);
        item.nSize = file.nSize;
        item.nModifiedNs = file.nModifiedNs;
        item.nChangedNs = file.nChangedNs;
        item.nDevice = file.nDevice;
        item.nFileId = file.nFileId;
        item.strReal = file.strReal;
        const size_t slash = file.strRelative.rfind('/');
        const std::string parent =
            slash == std::string::npos ? std::string() : file.strRelative.substr(0, slash + 1);
        const std::string base =
            slash == std::string::npos ? file.strRelative : file.strRelative.substr(slash + 1);
        auto folder = remoteOf.find(parent);
        if (folder == remoteOf.end()) {
            item.kind = CompareKind::Error;
            item.strDetail = Translate("所在文件夹的名称无法转换成服务使用的编码");
            result.arrItems.push_back(std::move(item));
            continue;
        }
        item.strFolder = folder->second;
        if (std::string problem = UploadNameProblem(base); !problem.empty()) {
            item.kind = CompareKind::Error;
            item.strDetail = problem;
            result.arrItems.push_back(std::move(item));
            continue;
        }
        Utf8ToService(base, item.strName);
        // The folder was not among the listings, so there is nothing to compare with: the file is
        // new and cannot go up before its folder exists.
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
            item.strDetail = Translate("服务上同名的是一个文件夹");
        } else {
            // Marked whatever Classify decides: a changed or unreadable local file still proves
            // that the site file has a partner.
            remote->second.arrMatched[match->second] = true;
            item.strListedSize = remote->second.arrEntries[match->second].strSize;
            Classify(site, record, options, publicRead, item, updates);
        }
        result.arrItems.push_back(std::move(item));
    }

    if (!bPublicFailedBefore && !publicRead.Failure().empty())
        result.arrMessages.push_back(publicRead.Failure());
    // Only the reads missed in this comparison are told: with 3 missed before and 5 now, the line
    // speaks of 2.
    if (const std::string line = CPublicReadRun::NotReadLine(publicRead.NotRead() - nNotReadBefore);
        !line.empty())
        result.arrMessages.push_back(line);

    if (!updates.empty()) {
        // The updates are stored even if no batch could be begun; EndBatch is called only for a
        // batch that was.
        const bool bBatch = record.BeginBatch();
        for (const auto& [key, upload] : updates)
            record.Store(key, upload);
        if (bBatch)
            record.EndBatch();
    }

    // Counts folders and files alike. A single error is enough to withhold deletions at the end.
    int nErrors = 0;
    for (const CompareItem& item : result.arrItems)
        nErrors += item.kind == CompareKind::Error;
    const bool bIgnoresCase = LocalSideIgnoresCase(options, tree);
    for (const std::string& folder : order) {
        const ListedFolder& entry = listed[folder];
        // Asking for the entry creates it, so a listed folder without files appears with a count
        // of 0.
        int& nFiles = result.mapListedFiles[folder];
        // Site files whose names differ only in case: one local file stands
        // for all of them, so none is shown gone by it.
        std::unordered_map<std::string, std::string> twinOf; // listed name -> its first twin
        if (bIgnoresCase) {
            std::unordered_map<std::string, std::string> firstOf;
            for (const RemoteEntry& remote : entry.arrEntries) {
                std::string key;
                if (isFolder(folder, remote.strName) ||
                    !FoldName(localName(folder, remote.strName), key))
                    continue;
                // The first name with a given key stands for its group. With "A.txt", "a.txt" and
                // "A.TXT", the first is paired with the second, and both later ones point back to
                // the first; emplace leaves the first pair as it is when the third arrives.
                const auto [first, bNew] = firstOf.emplace(key, remote.strName);
                if (bNew)
                    continue;
                twinOf.emplace(first->second, remote.strName);
                twinOf.emplace(remote.strName, first->second);
                result.arrMessages.push_back(TranslateWith(
                    "网站上的 %1 和 %2 只差大小写，本地的文件系统不区分大小写，"
                    "两个不能都在本地：不删除它们",
                    {localName(folder, first->second), localName(folder, remote.strName)}));
            }
        }
        for (size_t i = 0; i < entry.arrEntries.size(); ++i) {
            const RemoteEntry& remote = entry.arrEntries[i];
            if (isFolder(folder, remote.strName))
                continue;
            ++nFiles;
            const std::string relative = localName(folder, remote.strName);
            // Entered before the tests for matched and ignored files, so the set holds the listed
            // files whatever becomes of them.
            result.setListedFiles.insert(relative);
            if (entry.arrMatched[i])
                continue;
            if (rules.Ignores(relative, false)) {
                result.arrIgnored.push_back(relative);
                continue;
            }
            CompareItem item;
            item.kind = CompareKind::RemoteOnly;
            item.strFolder = folder;
            item.strName = remote.strName;
            item.strListedSize = remote.strSize;
            item.strRelative = ShownName(relative);
            // No local file can ever stand for a name the local system cannot hold.
            if (result.bLocalRootEmpty)
                item.strDetail = Translate("本地文件夹中没有文件");
            else if (!IsSafeLocalRelative(relative))
                item.strDetail =
                    Translate("本地的文件系统不能保存这个名称的文件，无法由本地证明它已不在本地");
            else
                item.strDetail = localIndex.WhyNotGone(relative);
            // Replaces a reason found above, and also supplies one where the index found the name
            // gone: with twins, its absence is no proof. An empty root keeps its own reason.
            if (auto twin = twinOf.find(remote.strName);
                twin != twinOf.end() && !result.bLocalRootEmpty)
                item.strDetail =
                    TranslateWith("网站上还有只差大小写的 "
                                  "%1，本地的文件系统不区分大小写：不能确定这个文件已不在本地",
                                  {localName(folder, twin->second)});
            // An empty detail means that no check found an objection; any reason at all keeps the
            // file.
            item.bDeletable = item.strDetail.empty();
            result.arrItems.push_back(std::move(item));
        }
    }
    // These reasons hold for the whole comparison and stand beside the bDeletable marks, which are
    // left as they are. The first that applies is given, the empty root before unread folders and
    // errors.
    if (result.bLocalRootEmpty)
        result.strDeletionsWithheld = Translate(
            "本地文件夹中没有要发布的文件（磁盘没有挂载时也是这样）：不删除网站上的任何文件");
    else if (!tree.arrIncomplete.empty())
        result.strDeletionsWithheld =
            TranslatePlural("有 %1 个本地文件夹没有完整读取：这次不删除网站上的任何文件",
                            "有 %1 个本地文件夹没有完整读取：这次不删除网站上的任何文件",
                            tree.arrIncomplete.size(), {std::to_string(tree.arrIncomplete.size())});
    else if (nErrors > 0)
        result.strDeletionsWithheld =
            TranslatePlural("有 %1 个本地项目无法比较：这次不删除网站上的任何文件",
                            "有 %1 个本地项目无法比较：这次不删除网站上的任何文件",
                            static_cast<unsigned long>(nErrors), {std::to_string(nErrors)});
    // Asked after the updates were stored, so that a message from storing them can be included.
    if (!record.Message().empty())
        result.arrMessages.push_back(record.Message());
    // Set only here, beyond all the early returns, so that a comparison cut short is not taken for
    // a full one.
    result.bComplete = true;
    return result;
}
