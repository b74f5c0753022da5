/*
 * Copies the site's files into a local folder, one remote folder at a time. MirrorSite lists a
 * folder, queues the folders linked from it, then reads each file, checks its name and size, and
 * writes it unless SameContent finds the local copy equal. Trouble with one file is counted and
 * reported through `fail` and the run goes on, whereas a failed listing ends it with bComplete
 * still false.
 */
#include "ops/sync/SiteMirror.h"

#include "ops/sync/SyncNames.h"
#include "platform/TextCodec.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include "platform/FileAccess.h"

#include <deque>
#include <set>

namespace {

// The folder that holds `path` ("a/b/c" -> "a/b").
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of("/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A missing or unreadable file counts as different, so the caller goes on to write it. Sizes are
// compared first, which spares reading a file that cannot match.
bool SameContent(const std::string& path, const std::string& bytes) {
    const int fd = OpenFileForReading(path);
    if (fd < 0)
        return false;
    int64_t size = 0;
    timespec modified{};
    bool same = ReadFileStamp(fd, size, modified) && size == int64_t(bytes.size());
    std::string held(same ? bytes.size() : 0, '\0');
    // One read may return less than asked, so this repeats until the buffer is full; an error or
    // an early end of file makes the result false.
    for (size_t done = 0; same && done < held.size();) {
        const int64_t n = ReadFileAt(fd, held.data() + done, held.size() - done, int64_t(done));
        same = n > 0;
        done += same ? size_t(n) : 0;
    }
    CloseFile(fd);
    return same && held == bytes;
}

} // namespace

MirrorOutcome MirrorSite(CSiteManager& site, const PublicSite& where, const std::string& dest,
                         IMirrorObserver* observer) {
    MirrorOutcome outcome;
    std::string error;
    if (dest.empty()) {
        outcome.arrMessages.push_back("没有给出目标文件夹");
        return outcome;
    }
    if (!MakeFolderPath(dest, false, error)) {
        outcome.arrMessages.push_back("无法建立文件夹 " + error);
        return outcome;
    }
    auto fail = [&](const std::string& relative, const std::string& why) {
        ++outcome.nFailed;
        outcome.arrMessages.push_back(relative + "：" + why);
        if (observer)
            observer->FileFailed(relative, why);
    };

    // Folders are visited breadth first. `seen` keeps a folder linked from several pages from
    // being queued twice, so links that lead back cannot loop.
    std::deque<std::string> pending{"Root"};
    std::set<std::string> seen{"Root"}, linked;
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        if (!site.ListFolder(folder))
            return outcome;
        // Takes the list out of the site, so the loop below does not depend on what later calls
        // through `site` do to it.
        const std::vector<RemoteEntry> entries = std::move(site.m_arrEntries);
        for (const std::string& sub : site.GetFolders()) {
            linked.insert(sub);
            if (seen.insert(sub).second)
                pending.push_back(sub);
        }
        const std::string folderUtf8 = ServiceToUtf8(FolderPart(folder));
        for (const RemoteEntry& entry : entries) {
            // A linked folder can also appear among the entries, and it is not a file to read:
            // entry "b" in folder "a/" is skipped when "a/b/" was linked. The links of this page
            // must therefore be collected before this loop.
            if (linked.count(FolderPart(folder) + entry.strName + "/"))
                continue;
            const std::string relative = folderUtf8 + ServiceToUtf8(DecodeEntities(entry.strName));
            // The name comes from the service, so it is checked before it becomes part of a local
            // path.
            if (!IsSafeLocalRelative(relative)) {
                fail(relative, "这个名称不能用作本地文件名，没有保存");
                continue;
            }
            std::string bytes;
            if (!ReadPublicFile(site, where, folder, DecodeEntities(entry.strName), bytes, error)) {
                fail(relative, error);
                continue;
            }
            // The listing's size guards against keeping a copy cut short on the way.
            if (FormatByteSize(bytes.size()) != entry.strSize) {
                fail(relative, "读到 " + FormatByteSize(bytes.size()) + "，服务列出的大小是 " +
                                   entry.strSize + "，没有保存");
                continue;
            }
            const std::string path = dest + "/" + relative;
            // Tested before any folder is made, since an equal file already has its folder. Remote
            // folders from which nothing is written get no local folder here.
            if (SameContent(path, bytes)) {
                ++outcome.nIdentical;
                if (observer)
                    observer->FileMirrored(relative, false);
                continue;
            }
            if (!MakeFolderPath(ParentOf(path), false, error)) {
                fail(relative, "无法建立文件夹 " + error);
                continue;
            }
            if (!ReplaceFileContents(path, bytes, error)) {
                fail(relative, error);
                continue;
            }
            ++outcome.nWritten;
            if (observer)
                observer->FileMirrored(relative, true);
        }
    }
    // Says that every folder was listed, not that every file was saved; nFailed tells about the
    // files.
    outcome.bComplete = true;
    return outcome;
}
