// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/run/RunControl.h"
#include "platform/ExtentMap.h"
#include "platform/FillPlace.h"

namespace vz {

// What one fill covered of the free space and what it could not reach,
// measured: the file system's free count before the fill, the fill files'
// own maps read before they were released, and what the file system still
// counted free once it took no more.
struct FillReach {
    enum class HeldBy {
        Nothing,     // every free byte was covered
        Reserve,     // free blocks the fill could not take: kept for root or by the file system itself
        Quota,       // the user's disk quota ended the fill
        Stop,        // a stop ended the fill
        FileSystem,  // taken by the file system's own records of the fill files
    };
    std::uint64_t freeBytes = 0;       // free before the fill, as statfs counts it (f_bfree)
    std::uint64_t coveredBytes = 0;    // the fill files' bytes on the device
    std::uint64_t unreachedBytes = 0;  // free space, also any the free count leaves out, the fill did not cover
    HeldBy heldBy = HeldBy::Nothing;
    // Where the fill files lay on the device, from their maps (physical and
    // length of each extent, in the order read); empty when not mapped.
    std::vector<Extent> covered;
    // coveredBytes comes from the maps; else it is the bytes flushed.
    bool mapped = false;
};

// "none", "reserve", "quota", "stop", "file system": the report's words.
const char* Name(FillReach::HeldBy heldBy);

// What became of a free-space wipe.
struct FreeSpaceOutcome {
    enum class Step {
        None,          // done: the free space was filled and given back
        Open,          // the folder could not be opened or looked at
        MemoryBacked,  // refused: tmpfs or ramfs, where a fill fills memory
        Create,        // no fill file could be made
        Write,         // a write failed (other than the file system being full)
        Flush,         // a fill file could not be flushed to the device
        Stopped,       // a stop came first; the space was given back at once
        Quota,         // the user's disk quota ended the fill: the drive was not full
    };
    Step step = Step::None;
    int error = 0;                 // errno of the step
    FillSpace space;               // the file system as the wipe found it
    std::uint64_t written = 0;     // bytes written, all passes together
    int fillFiles = 0;             // fill files of the last pass
    bool named = false;            // named files in the hidden folder (no unnamed files there)
    FillReach reach;               // of the last fill

    bool Ok() const { return step == Step::None; }
    // The fill wrote, so reach holds its measure: done, stopped, or ended
    // by a quota.
    bool Measured() const { return step == Step::None || step == Step::Stopped || step == Step::Quota; }
};



// The file system that holds folder as a fill would find it, looked at now;
// 0 or the errno.
int LookAtFreeSpace(const std::string& folder, FillSpace& space);

// The root of the mount that holds folder ("/media/usb"), found by going up
// from its real name (links and relative names resolved) while the device
// stays the same; folder itself when it cannot be looked at.
std::string DriveOf(const std::string& folder);


// About how long one fill of space takes, in seconds: a guess from the kind
// of device (rotational: a disk that spins; nullopt: not known), on the slow
// side, since it is told to warn how long the drive stays full.
double EstimatedFillSeconds(const FillSpace& space, std::optional<bool> rotational);

// Fills the free space of the file system that holds a folder with the
// generator's bytes, flushes it to the device, and gives it all back.
//
// The fill runs on an I/O thread; the calling (window's) thread serves the
// window's events and reports progress as a file's shred does, so it never
// waits on the disk. The fill files are unnamed where the file system allows
// it, so the space comes back at once however the program ends.
class FreeSpaceWipe {
public:
    FreeSpaceWipe(EngineHost& host, EngineState& state, ByteGenerator& generator);

    // passes fills one after the other (at least 1). Sets the status text
    // "Wiping free space of <folder>"; shows no box (the caller decides).
    FreeSpaceOutcome Run(const std::string& folder, int passes);

    // Asks the wipe to stop, from any thread: the fill ends at its next chunk.
    void Stop() { control_.Stop(); }
    // Holds the fill at its next chunk until Resume (see Shredder::Pause).
    void Pause() { control_.Pause(); }
    void Resume() { control_.Resume(); }

    void SetPumpInterval(std::chrono::nanoseconds interval) { pumpInterval_ = interval; }
    void SetProgressInterval(std::chrono::nanoseconds interval) { progressInterval_ = interval; }
    // Where named fill folders are written down (tests).
    void SetRecordPath(std::string path) { recordPath_ = std::move(path); }
    // Called on the I/O thread after every chunk (ChunkWritten, written =
    // bytes of the pass so far; name is the folder).
    void SetStepHook(StepHook hook) { control_.hook = std::move(hook); }

private:
    EngineHost& host_;
    EngineState& state_;
    RunControl control_;
    std::string recordPath_ = FillRecordPath();
    std::chrono::nanoseconds pumpInterval_ = std::chrono::milliseconds(10);
    std::chrono::nanoseconds progressInterval_ = std::chrono::milliseconds(100);
};

} // namespace vz
