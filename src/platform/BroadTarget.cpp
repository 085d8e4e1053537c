#include "BroadTarget.h"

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

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

BroadTarget BroadTargetOf(const std::string& path, const std::string& home)
{
    struct stat entry {};
    if (path.empty() || ::lstat(path.c_str(), &entry) != 0)
        return BroadTarget::None;

    const std::string homeFolder = home.empty() ? HomeFolder() : home;
    struct stat homeStat {};
    if (S_ISDIR(entry.st_mode) && !homeFolder.empty() && ::stat(homeFolder.c_str(), &homeStat) == 0 &&
        SameObject(entry, homeStat))
        return BroadTarget::Home;

    for (const char* folder : kSystemFolders) {
        struct stat itself {};
        struct stat target {};
        if (::lstat(folder, &itself) == 0 && SameObject(entry, itself))
            return BroadTarget::SystemFolder;
        if (S_ISDIR(entry.st_mode) && ::stat(folder, &target) == 0 && SameObject(entry, target))
            return BroadTarget::SystemFolder;
    }

    if (IsMountPoint(path))
        return BroadTarget::MountPoint;
    return BroadTarget::None;
}

} // namespace vz
