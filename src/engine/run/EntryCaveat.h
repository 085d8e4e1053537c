// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "engine/walk/ListedPath.h"
#include "platform/StorageInfo.h"

namespace vz {

// Why the passes may not reach every old copy of what a list entry holds,
// in words for the user, or nullopt when nothing known says so. Decided
// before the run from what can be known then, on the entry as OpenListed
// found it: a regular file by its own attributes and map besides its file
// system (a Btrfs file marked nodatacow is written in place; shared blocks
// are kept by the other file on any file system), a folder by its file
// system. An entry that is gone, a link or another special file has nothing
// overwritten, so nothing to warn of.
std::optional<std::string> OverwriteCaveatOf(const ListedEntry& entry, const StorageInfo& storage);

} // namespace vz
