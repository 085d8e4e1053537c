// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace vz {

// One flush of the file system for the passes of all files in flight on it.
//
// A file whose pass is written asks for a flush that begins after its bytes
// were written. While one flush runs, the files that ask meanwhile wait for
// it to end and are then covered together by the next one, started by the
// first of them: however many files are in flight, the file system writes
// back, commits its journal and flushes the device once per wave of passes
// rather than once per file (an fdatasync of a file whose data is already
// written back still flushes the device).
//
// Whether a file's bytes are durable is still told by the file itself: after
// a flush that succeeded, the caller waits on its own file's write-back
// (sync_file_range), which reports exactly the write-back errors of that
// file, as the kernel tracks them per open file; after one that failed, or
// on a file system not known to make everything durable by a flush of the
// whole file system, the caller makes its own fdatasync.
class SharedFlush {
public:
    enum class Result {
        Flushed,  // a flush of the file system that began after the call succeeded
        OwnFlush, // the file needs its own fdatasync (the flush failed, or is not trusted here)
        Stopped,  // stop was set first; nothing is known of the caller's bytes
    };

    // A stop wakes waiters only through WakeWaiters.
    Result Wait(int fd, dev_t device, const std::atomic<bool>& stop);
    void WakeWaiters();

private:
    struct Device {
        std::uint64_t begun = 0;  // flushes begun on the device
        std::uint64_t ended = 0;  // of those, the last that ended
        bool lastFailed = false;  // whether that last one failed
        bool running = false;
        int trusted = -1;         // -1 until the file system was looked at
    };

    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<dev_t, Device> devices_;
};

} // namespace vz
