#include "ops/sync/SiteMirror.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/ListedSize.h"
#include "ops/sync/MirrorRecord.h"
#include "ops/sync/SyncNames.h"
#include "platform/FileAccess.h"
#include "platform/FolderCase.h"
#include "platform/NameFolding.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace {

// The folder that holds `path` ("a/b/c" -> "a/b").
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of("/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// What to do with the local file at `path` for the stored `bytes`; nothing,
// with the reason in `why`, when it cannot be decided.
std::optional<MirrorStep> Decide(const std::string& path, const std::string& remoteHash,
                                 uint64_t remoteSize, std::optional<MirroredFile> written,
                                 bool bOverwrite, std::string& why) {
    const MirrorStep differs = bOverwrite ? MirrorStep::Overwrite : MirrorStep::Conflict;
    switch (LookAtPath(path)) {
    case PathKind::Missing:
        return MirrorStep::New;
    case PathKind::File:
        break;
    case PathKind::Folder:
        why = Translate("本地在这个位置有一个文件夹，没有保存");
        return std::nullopt;
    case PathKind::Link:
    case PathKind::Other:
        // Replacing it would take away the user's link; it is never written through.
        return differs;
    case PathKind::Unreadable:
        why = TranslateWith("无法查看本地的 %1", {NativeLocalPath(path)});
        return std::nullopt;
    }
    uint64_t localSize = 0;
    int64_t modified = 0;
    std::string localHash, error;
    if (!StatRegularFile(path, localSize, modified)) {
        why = TranslateWith("无法查看本地的 %1", {NativeLocalPath(path)});
        return std::nullopt;
    }
    // The bytes are read only when a size says they could match.
    if ((localSize == remoteSize || (written && written->nSize == localSize)) &&
        !HashFile(path, localHash, error)) {
        why = TranslateWith("无法读取本地的 %1：%2", {NativeLocalPath(path), error});
        return std::nullopt;
    }
    if (localSize == remoteSize && localHash == remoteHash)
        return MirrorStep::Identical;
    if (written && written->nSize == localSize && written->strHash == localHash)
        return MirrorStep::Replace;
    return differs;
}

// The first folder on the way from the destination to `relative` that is a
// link or something other than a folder ("" when there is none): what is
// written through it would land wherever it leads.
std::string LinkOnTheWay(const std::string& dest, const std::string& relative) {
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string folder = relative.substr(0, slash);
        switch (LookAtPath(dest + "/" + folder)) {
        case PathKind::Missing:
            return {}; // made as a plain folder when the file is written
        case PathKind::Folder:
            continue;
        default:
            return folder;
        }
    }
    return {};
}

// The first folder on the way from the destination to `relative` that is not
// there yet (a full path), or "" when all are.
std::string FirstMissingFolder(const std::string& dest, const std::string& relative) {
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string folder = dest + "/" + relative.substr(0, slash);
        if (LookAtPath(folder) == PathKind::Missing)
            return folder;
    }
    return {};
}

// The names a second copy of `relative` may take beside it, in its folder:
// "a/name (2).ext", "a/name (3).ext", ...; the extension is what follows the
// last dot, unless the name starts with its only dot.
std::string NameBeside(const std::string& relative, int n) {
    const size_t slash = relative.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = relative.find_last_of('.');
    if (dot == std::string::npos || dot <= start)
        dot = relative.size();
    return relative.substr(0, dot) + " (" + std::to_string(n) + ")" + relative.substr(dot);
}

// Removes the temporary files a killed run left in `folder` (none that the
// site lists there), so that they are neither kept nor taken for the user's.
void RemoveLeftTemporaries(const std::string& folder,
                           const std::function<bool(const std::string&)>& isListed) {
    std::vector<FolderEntry> entries;
    if (!ReadFolderEntries(folder, entries))
        return;
    for (const FolderEntry& entry : entries) {
        const std::string path = folder + "/" + entry.strName;
        if (!entry.bFolder && IsPublicReadTemporaryName(entry.strName) && !isListed(path) &&
            LookAtPath(path) == PathKind::File)
            RemoveFile(path);
    }
}

// The record's name for the destination: its canonical path without a
// trailing separator, case-folded where the disk ignores case, so that the
// ways a user types one folder ("C:\备份\", "c:\备份") are one folder.
std::string RecordRoot(std::string root, bool bIgnoresCase) {
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\') &&
           !(root.size() == 3 && root[1] == ':'))
        root.pop_back();
    std::string folded;
    if (bIgnoresCase && FoldName(root, folded))
        return folded;
    return root;
}

} // namespace

MirrorOutcome MirrorSite(CSiteManager& site, const PublicSite& where, const std::string& dest,
                         CMirrorRecord& record, const MirrorOptions& options,
                         IMirrorObserver* observer) {
    MirrorOutcome outcome;
    std::string error;
    if (dest.empty()) {
        outcome.arrMessages.push_back(Translate("没有给出目标文件夹"));
        return outcome;
    }
    if (!options.bDryRun && !MakeFolderPath(dest, false, error)) {
        outcome.arrMessages.push_back(TranslateWith("无法建立文件夹 %1", {error}));
        return outcome;
    }
    // The record knows files by their full path, however the folder was named.
    std::string root = dest, reason;
    if (ResolveFolder(dest, root, reason) != FolderCheck::Folder)
        root = dest;
    // A dry run writes no probe either: it takes the system's usual rule.
    const bool bIgnoresCase = options.nameCase == LocalNameCase::Probe
                                  ? FolderIgnoresCase(root, "", !options.bDryRun)
                                  : options.nameCase == LocalNameCase::Ignored;
    const std::string recordRoot = RecordRoot(root, bIgnoresCase);
    // Folded path -> the path the mirror took for it first.
    std::map<std::string, std::string> taken;
    auto fail = [&](const std::string& relative, const std::string& why) {
        ++outcome.nFailed;
        const std::string shown = ShownName(relative);
        outcome.arrMessages.push_back(TranslateWith("%1：%2", {shown, why}));
        if (observer)
            observer->FileFailed(shown, why);
    };

    // What is to be listed: a folder, the part of its path the local names leave
    // out, and the one name of it that was chosen (empty: all of it, and below).
    struct Pending {
        std::string strFolder, strBase, strOnly;
    };
    std::deque<Pending> pending;
    std::set<std::string> seen, linked;
    if (options.arrSelection.empty()) {
        pending.push_back({"Root", {}, {}});
        seen.insert("Root");
    }
    for (const std::string& chosen : options.arrSelection) {
        std::string path = chosen;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const size_t slash = path.find_last_of('/');
        const std::string parent =
            slash == std::string::npos || slash == 0
                ? std::string()
                : path.substr(path[0] == '/', slash - (path[0] == '/')) + "/";
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty() || name == "/") { // the root: the whole site
            if (seen.insert("Root").second)
                pending.push_back({"Root", {}, {}});
            continue;
        }
        pending.push_back({parent.empty() ? "Root" : parent, parent, name});
    }
    CPublicReadRun ownPublicRead;
    CPublicReadRun& publicRead = options.pPublicRead ? *options.pPublicRead : ownPublicRead;
    // The files passed over are told once, at the end, in place of a message for each.
    auto ended = [&outcome]() -> MirrorOutcome& {
        if (outcome.nNotRead > 0)
            outcome.arrMessages.push_back(CPublicReadRun::NotReadLine(outcome.nNotRead));
        return outcome;
    };
    // Local names this run saved to: two chosen files of one name never land on one.
    std::set<std::string> saved;
    while (!pending.empty()) {
        const Pending job = pending.front();
        pending.pop_front();
        const std::string& folder = job.strFolder;
        if ((observer && observer->Stopping()) || !site.ListFolder(folder))
            return ended();
        std::vector<RemoteEntry> entries = std::move(site.m_arrEntries);
        const std::string folderPart = FolderPart(folder);
        for (const std::string& sub : site.GetFolders()) {
            linked.insert(sub);
            // Below a chosen folder only what is inside it; the chosen name itself.
            const bool bBelow = job.strOnly.empty()
                                    ? sub.compare(0, folderPart.size(), folderPart) == 0
                                    : sub == folderPart + job.strOnly + "/";
            if (bBelow && seen.insert(sub).second)
                pending.push_back({sub, job.strBase, {}});
        }
        if (!job.strOnly.empty()) {
            const auto chosen =
                std::find_if(entries.begin(), entries.end(), [&](const RemoteEntry& entry) {
                    return entry.strName == job.strOnly;
                });
            const bool bFolder = linked.count(folderPart + job.strOnly + "/") > 0;
            if (chosen == entries.end() && !bFolder) {
                fail(ServiceToUtf8(folderPart + job.strOnly),
                     Translate("网站上没有这个文件或文件夹"));
                continue;
            }
            if (bFolder)
                continue; // listed by itself, as its whole
            entries = {*chosen};
        }
        const std::string folderUtf8 = ServiceToUtf8(folderPart.substr(job.strBase.size()));
        // Every name this folder lists is to come; a temporary never takes one.
        std::set<std::string> listedPaths;
        for (const RemoteEntry& entry : entries)
            listedPaths.insert(dest + "/" + folderUtf8 + ServiceToUtf8(entry.strName));
        const auto isListed = [&listedPaths](const std::string& path) {
            return listedPaths.count(path) > 0;
        };

        if (!options.bDryRun) {
            const std::string local =
                folderUtf8.empty() ? dest
                                   : dest + "/" + folderUtf8.substr(0, folderUtf8.size() - 1);
            if ((folderUtf8.empty() ||
                 IsSafeLocalRelative(folderUtf8.substr(0, folderUtf8.size() - 1))) &&
                LinkOnTheWay(dest, folderUtf8).empty())
                RemoveLeftTemporaries(local, isListed);
        }

        std::set<std::string> done; // a row the page repeats is one file
        for (const RemoteEntry& entry : entries) {
            if (observer && observer->Stopping())
                return ended();
            if (linked.count(folderPart + entry.strName + "/") ||
                !done.insert(entry.strName).second)
                continue;
            const std::string relative = folderUtf8 + ServiceToUtf8(entry.strName);
            if (!IsSafeLocalRelative(relative)) {
                fail(relative, Translate("这个名称不能用作本地文件名，没有保存"));
                continue;
            }
            if (!saved.insert(relative).second) {
                fail(relative, Translate("选中的另一个文件已经以这个名称保存，没有保存"));
                continue;
            }
            // Another file of this name but for its case would be written over it.
            std::string folded;
            if (bIgnoresCase && FoldName(relative, folded)) {
                const auto [first, bNew] = taken.emplace(folded, relative);
                if (!bNew) {
                    ++outcome.nConflicts;
                    ++outcome.nCaseClashes;
                    outcome.arrMessages.push_back(TranslateWith(
                        "网站上的 %1 和 %2 只差大小写，本地的文件系统不区分大小写，只保存了 %1",
                        {first->second, relative}));
                    if (observer)
                        observer->FileClashed(relative, first->second);
                    continue;
                }
            }
            const std::optional<ListedSizeRange> range = RangeOfListedSize(entry.strSize);
            if (!range) {
                fail(relative,
                     TranslateWith("服务列出的大小“%1”看不懂，没有读取", {entry.strSize}));
                continue;
            }
            if (publicRead.PassOver()) {
                ++outcome.nFailed;
                ++outcome.nNotRead;
                continue;
            }
            const std::string path = dest + "/" + relative;
            const std::string link = LinkOnTheWay(dest, relative);
            // The bytes go to a temporary file beside their place, never through a
            // link; a dry run, or a link on the way, only counts and hashes them.
            const bool bToFile = !options.bDryRun && link.empty();
            const std::string parent = ParentOf(path);
            const std::string made = bToFile ? FirstMissingFolder(dest, relative) : std::string();
            if (bToFile && !MakeFolderPath(parent, false, error)) {
                fail(relative, TranslateWith("无法建立文件夹 %1", {error}));
                continue;
            }
            // Folders made for a file that is not saved go again.
            struct CMadeFolders {
                const std::string &strFrom, &strMade;
                bool bKeep = false;
                ~CMadeFolders() {
                    if (bKeep || strMade.empty())
                        return;
                    for (std::string at = strFrom; at.size() >= strMade.size(); at = ParentOf(at))
                        if (!RemoveEmptyFolder(at))
                            break;
                }
            } madeFolders{parent, made};
            if (observer)
                observer->FileStarting(relative);
            // Reads stop past the largest size the listing allows (0 would mean no limit).
            CPublicFileRead read;
            if (observer)
                read.SetProgress([observer, &relative, high = range->nHigh](uint64_t bytes) {
                    observer->FileProgress(relative, bytes, high);
                });
            if (!read.Read(site, where, folder, entry.strName, bToFile ? parent : std::string(),
                           isListed, std::max<uint64_t>(range->nHigh, 1), error, &publicRead)) {
                fail(relative, error);
                continue;
            }
            // A read cut short with no length announced shows here, unless it
            // still falls inside the listed size.
            if (!range->Holds(read.Size())) {
                fail(relative, TranslateWith("读到 %1 字节，服务列出的大小是 %2，没有保存",
                                             {std::to_string(read.Size()), entry.strSize}));
                continue;
            }
            if (!link.empty()) {
                ++outcome.nConflicts;
                outcome.arrMessages.push_back(TranslateWith(
                    "%1：本地的 %2 是链接或不是文件夹，没有经由它写入", {relative, link}));
                if (observer)
                    observer->FileBehindLink(relative, link);
                continue;
            }
            const std::string key = recordRoot + "/" + relative;
            const std::string& hash = read.Hash();
            std::optional<MirroredFile> written = record.Find(key);
            if (!written && recordRoot != root) // kept by an earlier version, as typed
                written = record.Find(root + "/" + relative);
            std::string why;
            std::optional<MirrorStep> step =
                Decide(path, hash, read.Size(), written, options.bOverwrite, why);
            if (!step) {
                fail(relative, why);
                continue;
            }
            if (*step == MirrorStep::Conflict && !options.bDryRun && observer &&
                LookAtPath(path) == PathKind::File) {
                switch (observer->LocalFileDiffers(relative, read.Size())) {
                case DifferingFileChoice::Keep:
                    break;
                case DifferingFileChoice::Replace:
                    step = MirrorStep::Overwrite;
                    break;
                case DifferingFileChoice::KeepBoth: {
                    // A free name at the moment of the move: what appeared there
                    // meanwhile, or is still to come from the site, is passed over.
                    constexpr int kTries = 1000;
                    std::string savedAs;
                    bool bMoved = false;
                    for (int n = 2; n < 2 + kTries && !bMoved; ++n) {
                        const std::string candidate = NameBeside(relative, n);
                        const std::string candidatePath = dest + "/" + candidate;
                        if (!IsSafeLocalRelative(candidate) || saved.count(candidate) ||
                            isListed(candidatePath) ||
                            LookAtPath(candidatePath) != PathKind::Missing)
                            continue;
                        bool bExists = false;
                        error.clear();
                        bMoved = read.MoveIntoFreeName(candidatePath, bExists, error);
                        if (bMoved)
                            savedAs = candidate;
                        else if (!bExists)
                            break;
                    }
                    if (!bMoved) {
                        fail(relative,
                             error.empty() ? Translate("旁边找不到可用的文件名，没有保存") : error);
                        continue;
                    }
                    // Not in the record: the copy is the user's to keep, and a
                    // site file of that name later meets it as the user's.
                    saved.insert(savedAs);
                    ++outcome.nWritten;
                    observer->FileSavedBeside(relative, savedAs);
                    continue;
                }
                }
            }
            if (*step == MirrorStep::Conflict) {
                ++outcome.nConflicts;
            } else if (*step == MirrorStep::Identical) {
                ++outcome.nIdentical;
                // The user's own copy of these bytes may be replaced by a later version.
                if (!options.bDryRun && (!written || written->strHash != hash))
                    record.Store(key, {read.Size(), hash});
            } else if (!options.bDryRun) {
                if (!read.MoveInto(path, error)) {
                    fail(relative, error);
                    continue;
                }
                madeFolders.bKeep = true;
                record.Store(key, {read.Size(), hash});
                ++outcome.nWritten;
            } else {
                ++outcome.nWritten;
            }
            if (observer)
                observer->FileMirrored(relative, *step);
        }
    }
    outcome.bComplete = true;
    return ended();
}
