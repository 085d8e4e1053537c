// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/remnants/FreeSpaceWipe.h"

namespace vz {

// What the window and vzshred say of a free-space fill.

// Why a free-space wipe failed or was refused, in words for the user; empty when it did not.
std::string DescribeFreeSpaceFailure(const FreeSpaceOutcome& outcome);

// What a fill covered and what it could not reach, in bytes, with why:
// "the fill covered 503,316,480 bytes (503 MB) of the free space;
// 16,777,216 bytes (16.7 MB) were not reached: the file system keeps them
// back (for root, or for itself)".
std::string FillReachText(const FillReach& reach);

// What a wipe of the free space cannot reach on that file system, in words
// for the user: blocks kept for root, the journal, snapshots, names.
std::string FreeSpaceLimits(const FreeSpaceOutcome& outcome);

// What a list row of the free space shows: "Free space of /media/usb (vfat,
// 12.3 GB free)", or "Free space of <folder>" when it cannot be looked at.
std::string FreeSpaceRowText(const std::string& folder);

} // namespace vz
