// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataJournal.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "platform/ExtentMap.h"
#include "platform/WholeFiles.h"

namespace vz {

namespace {

// The kernel's name of the block device (the one ext4 files its options
// under): the last part of where /sys/dev/block/<major>:<minor> leads.
std::string BlockDeviceName(dev_t device)
{
    const std::string link =
        "/sys/dev/block/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const std::string path(target, static_cast<std::size_t>(length));
    return path.substr(path.rfind('/') + 1);
}

bool OptionsInEffectJournalData(dev_t device)
{
    const std::string name = BlockDeviceName(device);
    if (name.empty() || name == "." || name == "..")
        return false;
    int error = 0;
    const std::optional<std::string> options = ReadWholeFile("/proc/fs/ext4/" + name + "/options", &error);
    if (!options)
        return false;
    std::istringstream lines(*options);
    for (std::string line; std::getline(lines, line);) {
        if (line == "data=journal")
            return true;
    }
    return false;
}

} // namespace

bool JournalsAllData(int fd, const std::string& mountOptions)
{
    if (HasMountOption(mountOptions, "data=journal"))
        return true;
    struct stat st {};
    // Major 0: no block device behind it, and no options under its name.
    if (::fstat(fd, &st) != 0 || ::major(st.st_dev) == 0)
        return false;
    return OptionsInEffectJournalData(st.st_dev);
}

} // namespace vz
