// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "engine/run/ShredProgress.h"

namespace vz {

// The words for where the shred of a list entry stands: the window's second
// status panel and vzshred's progress line, both in the same decimal units.
// The panel rounds the time left up and tells the speed of the last few
// seconds; the line rounds to the nearest second and tells the speed since
// the path began.

// The panel: for a file "Pass 2 of 3 · 46 % · 1.4 GB/s · 0:07 left", for a
// folder its own progress, "139 of 300 files · 412 MB written · 1.4 GB/s".
// speed is in bytes per second, negative while it is not known; the time left
// is told only for a file entry (a folder's files are counted as they are
// found, so its end cannot be told).
std::string PanelProgressText(const ShredProgress& progress, double speed);
// "1.4 GB", "350 MB", "12 kB", "999 B" (decimal units).
std::string FormatBytes(double bytes);
// "1.4 GB/s", "350 MB/s", "12 kB/s" (decimal units).
std::string FormatSpeed(double bytesPerSecond);
// "0:07", "12:30", "1:02:03" (rounded up to whole seconds).
std::string FormatDuration(double seconds);

// The line for a file, seconds after its path began: "pass 2/3, 50%, 52 MB/s, 0:03 left".
std::string FileLineProgress(std::uint64_t written, std::uint64_t fileSize, int passes, double seconds);
// The line for a folder: "3 files shredded, 1.5 MB written, 1.5 MB/s".
std::string FolderLineProgress(std::int32_t files, std::uint64_t written, double seconds);

} // namespace vz
