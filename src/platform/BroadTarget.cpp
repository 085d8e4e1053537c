// SPDX-License-Identifier: GPL-3.0-or-later
#include "BroadTarget.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "FolderHandles.h"
#include "Paths.h"

namespace vz {

namespace {

// The folders of the root that hold the system or other users' data. Some
// are links on a merged system (/bin -> usr/bin); removing the link breaks
// the system just as well, so the link itself counts too.
constexpr const char* kSystemFolders[] = {
    "/",     "/bin",  "/boot", "/dev", "/etc",  "/home", "/lib",  "/lib32", "/lib64", "/libx32", "/media", "/mnt",
    "/opt",  "/proc", "/root", "/run", "/sbin", "/snap", "/srv",   "/sys",   "/tmp",    "/usr",   "/var",
};

bool SameObject(const EntryInfo& a, const struct stat& b) { return a.id == FileId{b.st_dev, b.st_ino}; }

} // namespace

BroadTarget BroadTargetOf(const std::string& path, const std::string& home)
{
    EntryInfo entry;
    if (path.empty() || InspectAt(AT_FDCWD, path, entry) != 0)
        return BroadTarget::None;
    return BroadTargetAt(AT_FDCWD, path, entry, home);
}

BroadTarget BroadTargetAt(int dirFd, const std::string& name, const EntryInfo& entry, const std::string& home)
{
    const bool folder = entry.kind == EntryKind::Directory;
    const std::string homeFolder = home.empty() ? HomeFolder() : home;
    struct stat homeStat {};
    if (folder && !homeFolder.empty() && ::stat(homeFolder.c_str(), &homeStat) == 0 && SameObject(entry, homeStat))
        return BroadTarget::Home;

    for (const char* systemFolder : kSystemFolders) {
        struct stat itself {};
        struct stat target {};
        if (::lstat(systemFolder, &itself) == 0 && SameObject(entry, itself))
            return BroadTarget::SystemFolder;
        if (folder && ::stat(systemFolder, &target) == 0 && SameObject(entry, target))
            return BroadTarget::SystemFolder;
    }

    if (IsMountPointAt(dirFd, name))
        return BroadTarget::MountPoint;
    return BroadTarget::None;
}

} // namespace vz
