// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/CoverName.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace vz {

namespace {

const std::string kCoverName = "########";
// Each attempt after the first means another thread took a name first; so
// many only when something keeps taking them.
constexpr int kRenameAttempts = 64;

} // namespace

std::string CoverName(int dirFd, bool forFolder)
{
    const auto taken = [&](const std::string& name) {
        struct stat st {};
        return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) == forFolder;
    };
    std::string candidate = kCoverName;
    for (int counter = 1; taken(candidate); ++counter)
        candidate = kCoverName + std::to_string(counter);
    return candidate;
}

std::string RenameToCoverName(int dirFd, const std::string& name, bool forFolder)
{
    // The plain cover name is mostly free, and the rename itself tells
    // whether it is: only a name found taken makes the names looked at one
    // by one. A name another thread takes between the look and the rename
    // sends this one on to the next; a name the look finds free but the
    // rename does not (taken by something of the other kind) ends it.
    std::string candidate = kCoverName;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        const int error = RenameAt(dirFd, name, candidate);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            return name;
        const std::string next = CoverName(dirFd, forFolder);
        if (next == candidate)
            return name;
        candidate = next;
    }
    return name;
}

} // namespace vz
