// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ExtentMap.h"

namespace vz {

// What the run can prove of one regular file's passes: where the file system
// put them (from its own extent map) and whether they read back from the
// disk. The words of Name() are fixed: scripts read them in the run report.
enum class OverwriteVerdict {
    None,       // no pass was made (cover times 0)
    InPlace,    // every pass landed on the very blocks that held the data
    Moved,      // the file system wrote a pass elsewhere (copy-on-write, an overlay)
    Shared,     // some old blocks also belong to another file or a snapshot
    Encoded,    // compressed or encrypted extents: where the old bytes went cannot be shown
    Unchecked,  // the file system gives no map: nothing is claimed
    Journaled,  // in place, but the data also went through the file system's journal
    Linked,     // other names hold the same data: it was not overwritten
    NoData,     // empty, or all holes: no block of the file held data to overwrite
};

enum class ReadBackResult {
    Skipped,  // no passes, the file system cannot be read past its cache, or switched off
    Equal,    // the last pass's bytes are what the disk gives back
    Differs,  // the disk gives back something else: the file is kept and fails
};

const char* Name(OverwriteVerdict verdict);
const char* Name(ReadBackResult result);

// The passes left the old bytes where they were (moved, encoded, shared):
// a fill of the free space may still reach them, and the reach is told.
bool OldBlocksMayRemain(OverwriteVerdict verdict);

struct FileVerdict {
    OverwriteVerdict overwrite = OverwriteVerdict::None;
    ReadBackResult readBack = ReadBackResult::Skipped;
    // Plain words on why, for any verdict but in-place read back equal.
    std::string reason;

    // The one outcome a user need not think twice about: in place and read
    // back, or nothing on the disk to reach.
    bool Proven() const
    {
        return (overwrite == OverwriteVerdict::InPlace && readBack == ReadBackResult::Equal) ||
               overwrite == OverwriteVerdict::NoData;
    }
};

// One regular file a run handled, as the host shows it and the run report
// writes it.
struct FileRecord {
    enum class Outcome {
        Shredded,  // overwritten and gone
        Failed,
        Stopped,   // a stop came first: kept under its name
        Kept,      // only its name went: other names keep its content
    };
    std::string path;
    std::uint64_t size = 0;
    int passes = 0;
    Outcome outcome = Outcome::Shredded;
    FileVerdict verdict;
    int otherNames = 0;  // Kept
    // Failed, and Stopped part way: why the file is kept, in plain words (the
    // verdict's reason tells of the passes).
    std::string failure;
    // Shredded with OldBlocksMayRemain: where its old bytes lay before the
    // first pass, and the device (st_dev) of those addresses.
    std::vector<Extent> oldExtents;
    std::uint64_t oldDevice = 0;
};

// "shredded", "failed", "stopped", "kept".
const char* Name(FileRecord::Outcome outcome);

} // namespace vz
