// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Folders whose wipe would take far more than a user is likely to mean: the
// home folder, a top-level system folder, the root of a mounted file system.
// The wipe run asks once more before it touches one of them.

#include <string>

#include "FolderHandles.h"

namespace vz {

enum class BroadTarget {
    None,
    Home,          // the user's home folder
    SystemFolder,  // /usr, /etc, /var, ... (or a link there in the root folder)
    MountPoint,    // the root of a mounted file system, a bind mount included
};

// What path is, looked at without following a link (a trailing slash aside,
// which leads into what it names). home is the user's home folder; empty
// means $HOME, else the password database. Paths are compared by what they
// lead to, so "/usr/", "//usr" and "/usr/lib/.." are /usr.
BroadTarget BroadTargetOf(const std::string& path, const std::string& home = {});

// The same for name inside the open folder dirFd, of which InspectAt told
// entry: what is asked about is the very entry that was opened.
BroadTarget BroadTargetAt(int dirFd, const std::string& name, const EntryInfo& entry, const std::string& home = {});

} // namespace vz
