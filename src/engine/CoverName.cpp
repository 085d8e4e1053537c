// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoverName.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vz {

namespace {

const std::string kCoverName = "########";

} // namespace

std::string CoverName(int dirFd, bool forFolder)
{
    const auto taken = [&](const std::string& name) {
        struct stat st {};
        // A name counts as taken only when an entry of the same kind (folder or not) already has
        // it.
        return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) == forFolder;
    };
    std::string candidate = kCoverName;
    // Tries the bare name, then it with 1, 2 and so on appended: with the first two taken, the
    // third is returned.
    for (int counter = 1; taken(candidate); ++counter)
        candidate = kCoverName + std::to_string(counter);
    return candidate;
}

std::string CoverNames::RenameToCoverName(int dirFd, const std::string& name, bool forFolder)
{
    // Held across the choice and the rename, so two callers cannot pick the same free name.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string candidate = CoverName(dirFd, forFolder);
    // On failure the old name comes back, which callers compare against to tell that nothing was
    // renamed.
    return RenameAt(dirFd, name, candidate) == 0 ? candidate : name;
}

} // namespace vz
