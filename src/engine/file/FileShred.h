// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/file/FileVerdict.h"
#include "engine/run/RunControl.h"
#include "platform/ExtentMap.h"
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
    // Gone: only this name of a file that has others was removed, its
    // content left to them (how many other names it had).
    int otherNames = 0;
    // Where the passes landed and whether they read back (regular files).
    FileVerdict verdict{};
    // Passes that moved, could not be followed or met shared blocks (moved,
    // encoded, shared): where the file's old bytes lay before the first
    // pass, from its map then, and the device that address is on (st_dev),
    // so that a later fill of the free space can tell whether it met them.
    std::vector<Extent> oldExtents{};
    std::uint64_t oldDevice = 0;

    // Left as it was because a stop came first (or its folder left the tree);
    // no box tells of it.
    static ShredOutcome Stopped() { return {false, FailedStep::Stopped, 0, 0, {}}; }
    // A later pass found another file under the name than the first pass
    // overwrote; it is not touched.
    static ShredOutcome Replaced() { return {false, FailedStep::Replaced, 0, 0, {}}; }
    static ShredOutcome Linked(int otherNames)
    {
        return {true, FailedStep::Open, 0, otherNames, {OverwriteVerdict::Linked, ReadBackResult::Skipped, {}}};
    }
};

// Where a folder being walked sits, for a file inside it: its name in its
// parent, held open, and what the walk found under that name. Shared by the
// files of the folder.
struct FolderPlace {
    UniqueFd parent;
    std::string name;
    EntryInfo info;
    // A handle on the folder itself that its files share (null when none
    // was to spare: each file then has its own).
    std::shared_ptr<const UniqueFd> folder;

    // True while the name still leads to the folder the walk entered.
    bool StillThere() const;
};

// One file handed to an I/O thread.
struct FileJob {
    // Set on the window's thread before the job starts.
    // A handle on the file's folder: the walked folder's, shared by its
    // files, or one of the file's own.
    std::shared_ptr<const UniqueFd> folder;
    std::string name;
    int passes = 0;
    bool passOnly = false;        // one overwrite pass and nothing more
    std::optional<EntryInfo> walkedFolder;  // the folder being walked, for a file inside one
    std::shared_ptr<const FolderPlace> place;  // where that folder sits
    std::optional<FileId> id;     // the regular file under the name when it was started
    // What the look at the name found when the file was started, unless the
    // file had other names then: it spares the I/O thread a second look.
    std::optional<EntryInfo> seen;

    int Folder() const { return folder ? folder->Get() : -1; }

    // Where it stands, read by the window's thread at any time.
    std::atomic<int> pass{0};
    std::atomic<std::uint64_t> fileSize{0};     // the bytes of data a pass overwrites
    std::atomic<std::uint64_t> fileWritten{0};
    std::atomic<std::uint64_t> length{0};       // the file's size, holes included

    // Written by the I/O thread before done is set.
    ShredOutcome outcome;
    std::atomic<bool> done{false};
};

// Runs the job to its end and stores its outcome (but not done). An error
// of the program itself (an exception) fails the file, never the run.
void RunFileJob(FileJob& job, RunControl& control);

// The outcome for an exception caught around a file's work.
ShredOutcome UnexpectedOutcome(std::exception_ptr caught);

} // namespace vz
