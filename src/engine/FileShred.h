#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "RunControl.h"
#include "platform/FailureReason.h"
#include "platform/Files.h"

namespace vz {

// The shred of one file inside an open folder (read-only mark, passes, cover
// name, rename, delete), as an I/O thread runs it. Nothing here touches the
// window: the window's thread starts the file, serves its events while the
// disk works, and shows the outcome when the file is done.

// What became of one file: gone, or the step that failed with its errno.
struct ShredOutcome {
    bool ok = true;
    FailedStep step = FailedStep::Open;
    int error = 0;

    // Left as it was at step because a stop came first; no box tells of it.
    // (The failure reasons have no step of their own for a stop; the step it
    // came at stands in for it, with no errno.)
    static ShredOutcome Stopped(FailedStep step) { return {false, step, 0}; }
    // A later pass found another file under the name than the first pass
    // overwrote; it is not touched. (Told as an open without an errno.)
    static ShredOutcome Replaced() { return {false, FailedStep::Open, 0}; }
};

// One file handed to an I/O thread.
struct FileJob {
    // Set on the window's thread before the job starts.
    UniqueFd folder;              // a handle of its own on the file's folder
    std::string name;
    int passes = 0;
    bool passOnly = false;        // one overwrite pass and nothing more
    std::optional<EntryInfo> walkedFolder;  // the folder being walked, for a file inside one

    // Where it stands, read by the window's thread at any time.
    std::atomic<int> pass{0};
    std::atomic<std::uint64_t> fileSize{0};
    std::atomic<std::uint64_t> fileWritten{0};

    // Written by the I/O thread before done is set.
    ShredOutcome outcome;
    std::atomic<bool> done{false};
};

// Runs the job to its end and stores its outcome (but not done).
void RunFileJob(FileJob& job, RunControl& control);

} // namespace vz
