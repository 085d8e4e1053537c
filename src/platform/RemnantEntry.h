// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list entries that name no file: the free space of a drive and the
// user's trash. In the list (and the default list file) they are spelled
// "::free-space::" followed by the chosen folder, and "::trash::". Every path
// the program lists is absolute, except one given on the command line; a
// relative path that happens to begin with "::" is listed as "./" + path, the
// same file, so it is never taken for one of these. A program that does not
// know these entries takes them for relative paths that are not there, and
// passes over them at a run.

#include <optional>
#include <string>

namespace vz {

struct RemnantEntry {
    enum class Kind { FreeSpace, Trash };
    Kind kind = Kind::Trash;
    std::string folder;  // FreeSpace: the folder chosen on the drive
};

std::string FreeSpaceCaption(const std::string& folder);
std::string TrashCaption();

// What caption names, or nullopt for a path.
std::optional<RemnantEntry> ParseRemnantCaption(const std::string& caption);

// The caption for a path given as text (the command line): the path itself,
// or "./" + path for one that would otherwise read as one of these.
std::string PathCaption(const std::string& path);

// The kind text of the list's status column: "Free space" or "Trash".
std::string RemnantKindText(const RemnantEntry& entry);

} // namespace vz
