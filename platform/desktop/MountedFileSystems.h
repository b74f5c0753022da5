#pragma once

#include <string>
#include <vector>

// One mount as the system lists it: where, and the file system's type.
struct MountedFileSystem {
    std::string strPoint;
    std::string strType;
    // The system's own mount (GIO's judgement from type, path and device).
    bool bSystemInternal = false;
};

// The places the location box offers in the place of drives: "/" first, then
// the mount point of every other real file system in the order given. Pseudo
// file systems (proc, sysfs, tmpfs, cgroup, squashfs images...) are left out,
// and so are the system's own mounts and a mount point seen twice.
std::vector<std::string> SelectMountedFileSystems(const std::vector<MountedFileSystem>& mounts);

// The same, for the system's mounts (GIO's unix-mounts list), keeping only mount
// points that are folders (a file can be mounted over a file). Network mounts
// are not looked at, so that a server that does not answer cannot hold the
// window up.
std::vector<std::string> ListMountedFileSystems();
