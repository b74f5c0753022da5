#include "platform/desktop/MountedFileSystems.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace {

constexpr std::string_view kPseudoTypes[] = {
    "autofs",          "binfmt_misc", "bpf",         "cgroup",    "cgroup2",
    "configfs",        "debugfs",     "devpts",      "devtmpfs",  "efivarfs",
    "fuse.gvfsd-fuse", "fuse.lxcfs",  "fuse.portal", "fusectl",   "hugetlbfs",
    "mqueue",          "nsfs",        "overlay",     "proc",      "pstore",
    "ramfs",           "rpc_pipefs",  "securityfs",  "selinuxfs", "squashfs",
    "sysfs",           "tmpfs",       "tracefs",
};

bool IsPseudo(const std::string& type) {
    return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) !=
           std::end(kPseudoTypes);
}

// The mounts file writes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        bool bOctal = field[i] == '\\' && i + 3 < field.size() &&
                      field.find_first_not_of("01234567", i + 1) >= i + 4;
        if (bOctal) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// A network file system can keep stat() waiting on its server for minutes.
bool IsNetwork(const std::string& type) {
    return type.starts_with("nfs") || type.starts_with("fuse.") || type == "cifs" ||
           type == "smb3" || type == "9p" || type == "ceph" || type == "glusterfs";
}

struct Mount {
    std::string strPoint;
    std::string strType;
};

std::vector<Mount> ParseMounts(const std::string& mountsText) {
    std::vector<Mount> mounts{{"/", ""}};
    std::set<std::string> seen{"/"};
    std::istringstream lines(mountsText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type) || IsPseudo(type))
            continue;
        point = Unescape(point);
        if (point.empty() || point[0] != '/' || !seen.insert(point).second)
            continue;
        mounts.push_back({point, type});
    }
    return mounts;
}

} // namespace

std::vector<std::string> ParseMountedFileSystems(const std::string& mountsText) {
    std::vector<std::string> points;
    for (Mount& mount : ParseMounts(mountsText))
        points.push_back(std::move(mount.strPoint));
    return points;
}

std::vector<std::string> ListMountedFileSystems() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> points;
    for (Mount& mount : ParseMounts(text.str())) {
        struct stat st {};
        bool bFolder = mount.strPoint == "/" || IsNetwork(mount.strType) ||
                       (::stat(mount.strPoint.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        if (bFolder)
            points.push_back(std::move(mount.strPoint));
    }
    return points;
}
