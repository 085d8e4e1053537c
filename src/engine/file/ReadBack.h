// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/FileVerdict.h"
#include "engine/file/PassBufferPool.h"
#include "platform/DataRanges.h"

namespace vz {

// What reading a file's last pass back from the device found.
struct ReadBackFinding {
    enum class Kind { Skipped, Equal, Differs, Stopped };
    Kind kind = Kind::Skipped;
    int error = 0;       // Differs: the read's errno, 0 when other bytes came back
    std::string reason;  // Skipped, Differs: plain words on why
};

// Reads the data ranges of the file open as fd back past the page cache and
// compares them with the bytes of a pass that started the generator at
// state (byte n of the file is draw n of that pass, holes drawn but not
// written). fd must be open for reading and its pass flushed. The page cache
// is passed by a direct read where the file system is known to serve one
// from the device (directReachesDevice) and takes it; otherwise the file's
// cached pages (clean after the flush) are dropped before each read, and a
// page the file system keeps in memory all the same makes the read-back
// Skipped: what is compared is always what the device gave back. Buffers
// come from pool; a stop ends the read (Stopped).
ReadBackFinding ReadBack(int fd, const std::vector<DataRange>& ranges, std::uint64_t state, PassBufferPool& pool,
                         const std::atomic<bool>& stop, bool directReachesDevice);

} // namespace vz
