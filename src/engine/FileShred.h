#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ByteGenerator.h"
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
};

// Points of a file's shred at which a step hook is called, on the I/O thread
// that shreds the file. The hook exists so that a test (or a benchmark) can
// act at an exact point of the shred, as another process could at any time.
enum class ShredStep {
    PassBegins,    // before the pass opens the file; the previous pass is closed
    PassOpened,    // the pass holds the file, nothing of it written yet (never open it here)
    ChunkWritten,  // a piece of the pass was written (written = bytes of the pass so far)
    FileDone,      // the outcome is known; the window's thread has not seen it yet
};

struct StepEvent {
    ShredStep step;
    const std::string& name;  // of the file in its folder
    int pass;                 // from 1 (PassBegins, PassOpened, ChunkWritten)
    std::uint64_t written;    // ChunkWritten
};

using StepHook = std::function<void(const StepEvent&)>;

// What the I/O threads of one run share with the window's thread.
class RunControl {
public:
    explicit RunControl(ByteGenerator& sequence) : sequence_(sequence) {}
    ~RunControl() { DropSpareBuffers(); }
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Files stop at their next chunk or pass boundary. From any thread.
    void Stop();
    bool Stopping() const { return stop_.load(std::memory_order_acquire); }
    // A new list entry begins (on the window's thread, with no file in flight).
    void Begin(bool stopped);

    // While a box is shown, files in flight finish the step they are at and
    // wait at the next boundary, as the run itself waits for the user.
    void Hold();
    void Release();
    // Returns at once unless held; false when a stop came meanwhile.
    bool WaitWhileHeld();

    // A pass buffer. Its memory is mapped from the system and given back to
    // it when the buffer is dropped: the allocator would keep a freed large
    // block in the pool of the thread that used it, and with a pool per
    // thread the program would hold many times the budget below.
    struct Buffer {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
    };
    // The pass buffers of all files in flight together stay within a budget,
    // so that memory is bounded whatever the sizes of the files: a pass waits
    // for its buffer until enough is returned (one buffer is always granted).
    // Returned buffers are kept for the next passes. False when a stop came
    // meanwhile; buffer.data is null when the system had no memory.
    bool TakeBuffer(std::size_t bytes, Buffer& buffer);
    void ReturnBuffer(const Buffer& buffer);
    // Gives the kept buffers back to the system (nothing may be in flight).
    void DropSpareBuffers();

    // The overwrite bytes of a pass of draws bytes: the generator state to
    // start from. Every pass gets its own stretch of the one sequence, so a
    // file written alone gets exactly the bytes it would get one at a time.
    std::uint64_t Reserve(std::uint64_t draws);

    // Held while a cover name is chosen and taken, so two files of one folder
    // never pick the same free name.
    std::mutex& CoverNames() { return coverNames_; }

    // Bytes written for the entry in progress, all its files together.
    std::atomic<std::uint64_t> written{0};
    // Set before a run; called on the I/O threads.
    StepHook hook;

    void Note(const StepEvent& event) const
    {
        if (hook)
            hook(event);
    }

private:
    ByteGenerator& sequence_;
    std::mutex sequenceMutex_;
    std::mutex coverNames_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // held_, the buffers
    std::condition_variable changed_;
    bool held_ = false;
    std::size_t inUse_ = 0;      // capacity of the buffers taken
    std::size_t spareBytes_ = 0;  // capacity of the buffers kept
    std::vector<Buffer> spare_;
};

// One file handed to an I/O thread.
struct FileJob {
    // Set on the window's thread before the job starts.
    UniqueFd folder;              // a handle of its own on the file's folder
    std::string name;
    int passes = 0;
    bool passOnly = false;        // one overwrite pass and nothing more
    std::optional<EntryInfo> within;  // the folder being walked, for a file inside one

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

// The first free cover name in dirFd: "########", then "########1", ... A
// name counts as taken for a file by anything but a folder, and for a folder
// by a folder, as FileExists and DirectoryExists see it.
std::string CoverName(int dirFd, bool forFolder);

// Renames name in dirFd to its first free cover name, the choice and the
// rename under control's cover-name lock. Returns the name it has now: the
// cover name, or name itself when the rename failed (it is then removed
// under its own name).
std::string RenameToCoverName(RunControl& control, int dirFd, const std::string& name, bool forFolder);

} // namespace vz
