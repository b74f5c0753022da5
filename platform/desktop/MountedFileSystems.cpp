#include "platform/desktop/MountedFileSystems.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <set>
#include <string_view>

#ifdef _WIN32

std::vector<std::string> ListMountedFileSystems() {
    // Windows keeps drive letters: one "X:\\" per bit of GetLogicalDrives.
    std::vector<std::string> drives;
    // Bit 0 is drive A, so a mask of binary 1100 gives C and D. A failed call returns 0, which
    // gives an empty list.
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
            drives.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\");
    return drives;
}

#else

namespace {

// GIO knows most pseudo types; these it lists as real ones.
constexpr std::string_view kPseudoTypes[] = {
    "autofs", "cgroup", "cgroup2", "fuse.lxcfs", "overlay", "ramfs", "squashfs", "tmpfs",
};

bool IsPseudo(const std::string& type) {
    return g_unix_is_system_fs_type(type.c_str()) ||
           std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) !=
               std::end(kPseudoTypes);
}

// A network file system can keep stat() waiting on its server for minutes.
bool IsNetwork(const std::string& type) {
    // The prefixes take in variants such as "nfs4" and "fuse.sshfs"; a plain "fuse" does not
    // match.
    return type.starts_with("nfs") || type.starts_with("fuse.") || type == "cifs" ||
           type == "smb3" || type == "9p" || type == "ceph" || type == "glusterfs";
}

std::vector<MountedFileSystem> RealMounts(const std::vector<MountedFileSystem>& mounts) {
    std::vector<MountedFileSystem> real{{"/", ""}};
    std::set<std::string> seen{"/"};
    for (const MountedFileSystem& mount : mounts) {
        if (mount.bSystemInternal || IsPseudo(mount.strType) || mount.strPoint.empty() ||
            mount.strPoint[0] != '/' || !seen.insert(mount.strPoint).second)
            continue;
        real.push_back(mount);
    }
    return real;
}

} // namespace

std::vector<std::string> SelectMountedFileSystems(const std::vector<MountedFileSystem>& mounts) {
    std::vector<std::string> points;
    for (MountedFileSystem& mount : RealMounts(mounts))
        points.push_back(std::move(mount.strPoint));
    return points;
}

std::vector<std::string> ListMountedFileSystems() {
    std::vector<MountedFileSystem> mounts;
    GList* entries = g_unix_mounts_get(nullptr);
    for (GList* item = entries; item; item = item->next) {
        auto* entry = static_cast<GUnixMountEntry*>(item->data);
        const char* point = g_unix_mount_get_mount_path(entry);
        const char* type = g_unix_mount_get_fs_type(entry);
        mounts.push_back({point ? point : "", type ? type : "",
                          g_unix_mount_is_system_internal(entry) != FALSE});
    }
    g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));

    std::vector<std::string> points;
    for (MountedFileSystem& mount : RealMounts(mounts)) {
        struct stat st {};
        bool bFolder = mount.strPoint == "/" || IsNetwork(mount.strType) ||
                       (::stat(mount.strPoint.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        if (bFolder)
            points.push_back(std::move(mount.strPoint));
    }
    return points;
}

#endif
