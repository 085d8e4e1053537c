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
// A file whose pass is written asks for a flush that begins after its
// bytes were written. While one flush runs, the files that ask meanwhile wait
// for it to end and are then covered together by the next one, started by
// the first of them: however many files are in flight, the file system
// writes back and flushes the device about once per wave of passes rather
// than once per file. Each file then calls its own fdatasync, which finds
// its data written back and reports exactly the write-back errors of that
// file (the kernel tracks them per open file): the flush together never
// decides for a file whether its pass is durable.
class SharedFlush {
public:
    // Waits until a flush of fd's file system that began after this call
    // has ended. False when stop was set first: the caller's bytes may not be
    // durable then, and the caller stops. A stop wakes waiters only through
    // WakeWaiters.
    bool Wait(int fd, dev_t device, const std::atomic<bool>& stop);
    void WakeWaiters();

private:
    struct Device {
        std::uint64_t begun = 0;  // flushes begun on the device
        std::uint64_t ended = 0;  // of those, the last that ended
        bool running = false;
    };

    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<dev_t, Device> devices_;
};

} // namespace vz
