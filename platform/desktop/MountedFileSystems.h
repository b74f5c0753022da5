#pragma once

#include <string>
#include <vector>

// The places the location box offers in the place of drives: "/" first, then
// the mount point of every other real file system in the order the system
// lists them. Pseudo file systems (proc, sysfs, tmpfs, cgroup, squashfs
// images...) are left out, and so is a mount point seen twice.
std::vector<std::string> ParseMountedFileSystems(const std::string& mountsText);

// The same, read from /proc/self/mounts, keeping only mount points that are
// folders (a file can be mounted over a file). Network mounts are not looked
// at, so that a server that does not answer cannot hold the window up.
std::vector<std::string> ListMountedFileSystems();
