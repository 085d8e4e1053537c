// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vz {

// The first free cover name in dirFd: "########", then "########1", ... A
// name counts as taken for a file by anything but a folder, and for a folder
// by a folder, as FileExists and DirectoryExists see it.
std::string CoverName(int dirFd, bool forFolder);

// Renames name in dirFd to its first free cover name. Returns the name it has
// now: the cover name, or name itself when the rename failed (it is then
// removed under its own name). The rename never replaces anything, so two
// files of one folder, shredded on two threads at once, can never take the
// same name: the second finds it taken by the rename itself and looks for
// the next free one. No lock is needed, and the files of one folder are not
// made to wait for each other.
std::string RenameToCoverName(int dirFd, const std::string& name, bool forFolder);

} // namespace vz
