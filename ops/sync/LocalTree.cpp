#include "ops/sync/LocalTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

int64_t ModifiedNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void ScanFolder(int dirFd, const std::string& relative, LocalTree& tree, int depth) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        tree.arrProblems.push_back("无法读取文件夹 " + relative + "：" +
                                   std::system_category().message(errno));
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            tree.arrProblems.push_back("无法读取 " + relative + name + "：" +
                                       std::system_category().message(errno));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (::fstatat(dirFd, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode))
                st = target;
            else
                continue;
        }
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode))
            tree.arrFiles.push_back({relative + name, uint64_t(st.st_size), ModifiedNs(st)});
    }
    for (const std::string& name : folders) {
        const std::string sub = relative + name + "/";
        tree.arrFolders.push_back(sub);
        if (depth >= 64) {
            tree.arrProblems.push_back("文件夹 " + sub + " 太深，没有读取其中的内容");
            continue;
        }
        const int subFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (subFd < 0) {
            tree.arrProblems.push_back("无法打开文件夹 " + sub + "：" +
                                       std::system_category().message(errno));
            continue;
        }
        ScanFolder(subFd, sub, tree, depth + 1);
    }
    ::closedir(dir);
}

} // namespace

bool ScanLocalTree(const std::string& root, LocalTree& tree, std::string& error) {
    tree = LocalTree{};
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::system_category().message(errno);
        return false;
    }
    ScanFolder(fd, "", tree, 0);
    return true;
}

bool StatLocalFile(const std::string& path, uint64_t& size, int64_t& modifiedNs) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = uint64_t(st.st_size);
    modifiedNs = ModifiedNs(st);
    return true;
}
