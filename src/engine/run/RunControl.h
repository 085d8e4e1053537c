// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/file/ByteGenerator.h"
#include "engine/file/OverwriteCheck.h"
#include "engine/file/PassBufferPool.h"
#include "engine/file/SharedFlush.h"

namespace vz {

// Points of a file's shred at which a step hook is called, on the I/O thread
// that shreds the file. The hook exists so that a test (or a benchmark) can
// act at an exact point of the shred, as another process could at any time.
enum class ShredStep {
    PassBegins,    // before the pass; the first opens the file, a later one finds the previous durable
    PassOpened,    // the pass holds the file (it still has its name), nothing of it written yet
    ChunkWritten,  // a piece of the pass was written (written = data bytes of the pass so far)
    PassDurable,   // the pass's flush returned: its bytes are on the device (nothing to flush: no event)
    FileDone,      // the outcome is known; the window's thread has not seen it yet
};

struct StepEvent {
    ShredStep step;
    const std::string& name;  // of the file in its folder
    int pass;                 // from 1 (PassBegins, PassOpened, ChunkWritten)
    std::uint64_t written;    // ChunkWritten
    // The file's handle, held for all its passes (PassOpened, ChunkWritten,
    // PassDurable): never close it. The file must not be opened again in
    // the process while it is held, since that breaks its lease.
    int descriptor = -1;
};

using StepHook = std::function<void(const StepEvent&)>;

// What the I/O threads of one run share with the window's thread.
class RunControl {
    // First of the members: the buffer pool below watches it from the start.
    std::atomic<bool> stop_{false};

public:
    explicit RunControl(ByteGenerator& sequence) : buffers(stop_), sequence_(sequence) {}
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Files stop at their next chunk or pass boundary. From any thread.
    void Stop();
    bool Stopping() const { return stop_.load(std::memory_order_acquire); }
    const std::atomic<bool>& StopFlag() const { return stop_; }
    // A new list entry begins (on the window's thread, with no file in flight).
    void Begin(bool stopped);

    // While a box is shown, files in flight finish the step they are at and
    // wait at the next boundary, as the run itself waits for the user. Boxes
    // can be open over one another (the Stop question asked from inside a
    // failure box): the files go on once every Pause has had its Resume.
    void Pause();
    void Resume();
    // Returns at once unless paused; false when a stop came meanwhile.
    bool WaitWhilePaused();

    // The overwrite bytes of a pass of draws bytes: the generator state to
    // start from. Every pass gets its own stretch of the one sequence, so a
    // file written alone gets exactly the bytes it would get one at a time.
    std::uint64_t Reserve(std::uint64_t draws);

    // Fills out with length bytes of generator, looking at the stop flag
    // between slices so that a stop is seen within a fraction of a chunk;
    // false when a stop came first.
    bool GenerateUnlessStopped(ByteGenerator& generator, std::uint8_t* out, std::size_t length) const;

    // Bytes written for the entry in progress, all its files together.
    std::atomic<std::uint64_t> written{0};
    // Set before a run; called on the I/O threads.
    StepHook hook;
    // Set before a run: the last pass of every file is read back from the disk.
    bool verify = true;
    // What the mounts of the entry's files told: file system type, data journal.
    MountFacts mounts;
    // Set before a run: the passes of small files in flight are made durable
    // by one flush of the file system per wave (SharedFlush) rather than by
    // each file's own fdatasync. Off by default: measured here, the kernel
    // already merges the device flushes of files that wait together, and a
    // flush of the whole file system also commits the journal, which costs
    // the processors more than the device flushes it saves (bench/README.md).
    bool flushTogether = false;
    // The pass buffers of the files in flight; a wait for one ends with a stop.
    PassBufferPool buffers;

    // Waits for a flush of fd's file system together with the other files
    // in flight on it (see SharedFlush).
    SharedFlush::Result FlushTogether(int fd, dev_t device) { return flushes_.Wait(fd, device, stop_); }

    void Note(const StepEvent& event) const
    {
        if (hook)
            hook(event);
    }

private:
    SharedFlush flushes_;
    ByteGenerator& sequence_;
    std::mutex sequenceMutex_;
    std::mutex mutex_;  // pauses_
    std::condition_variable changed_;
    int pauses_ = 0;
};

} // namespace vz
