#include "ops/sync/SiteMirror.h"

#include "ops/sync/SyncNames.h"
#include "platform/TextCodec.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace {

// A remote name or folder path may become local path components only when no
// component could lead elsewhere.
bool IsSafeRelative(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

bool MakeFolders(const std::string& base, const std::string& relative, std::string& error) {
    std::string path = base;
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            break;
        path += "/" + relative.substr(start, slash - start);
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "无法建立文件夹 " + path + "：" + std::system_category().message(errno);
            return false;
        }
        start = slash + 1;
    }
    return true;
}

bool SameContent(const std::string& path, const std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    if (in.tellg() != std::streamoff(bytes.size()))
        return false;
    in.seekg(0);
    return std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
}

bool WriteReplacing(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temp = path + ".sitedock-part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    if (ok)
        ok = ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = "无法写入 " + path + "：" + std::system_category().message(errno);
        ::unlink(temp.c_str());
    }
    return ok;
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
    if (!MakeFolders(dest.front() == '/' ? "" : ".",
                     (dest.front() == '/' ? dest.substr(1) : dest) + "/", error)) {
        outcome.arrMessages.push_back(error);
        return outcome;
    }
    auto fail = [&](const std::string& relative, const std::string& why) {
        ++outcome.nFailed;
        outcome.arrMessages.push_back(relative + "：" + why);
        if (observer)
            observer->FileFailed(relative, why);
    };

    std::deque<std::string> pending{"Root"};
    std::set<std::string> seen{"Root"}, linked;
    while (!pending.empty()) {
        const std::string folder = pending.front();
        pending.pop_front();
        if (!site.ListFolder(folder))
            return outcome;
        const std::vector<RemoteEntry> entries = std::move(site.m_arrEntries);
        for (const std::string& sub : site.GetFolders()) {
            linked.insert(sub);
            if (seen.insert(sub).second)
                pending.push_back(sub);
        }
        const std::string folderUtf8 = ServiceToUtf8(FolderPart(folder));
        for (const RemoteEntry& entry : entries) {
            if (linked.count(FolderPart(folder) + entry.strName + "/"))
                continue;
            const std::string relative = folderUtf8 + ServiceToUtf8(DecodeEntities(entry.strName));
            if (!IsSafeRelative(relative)) {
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
            if (SameContent(path, bytes)) {
                ++outcome.nIdentical;
                if (observer)
                    observer->FileMirrored(relative, false);
                continue;
            }
            if (!MakeFolders(dest, relative, error) || !WriteReplacing(path, bytes, error)) {
                fail(relative, error);
                continue;
            }
            ++outcome.nWritten;
            if (observer)
                observer->FileMirrored(relative, true);
        }
    }
    outcome.bComplete = true;
    return outcome;
}
