// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFlush.h"

#include <unistd.h>

namespace vz {

bool SharedFlush::Wait(int fd, dev_t device, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Device& state = devices_[device];
    // A flush running now may have begun before the caller's last write.
    const std::uint64_t needed = state.begun + 1;
    while (state.ended < needed) {
        if (stop.load(std::memory_order_acquire))
            return false;
        if (state.running) {
            ended_.wait(lock);
            continue;
        }
        state.running = true;
        const std::uint64_t flush = ++state.begun;
        lock.unlock();
        // Its result is not what tells a file's fate: an error here may
        // belong to any file of the file system, and each file's own
        // fdatasync after it reports the errors of that file.
        static_cast<void>(::syncfs(fd));
        lock.lock();
        state.ended = flush;
        state.running = false;
        ended_.notify_all();
    }
    return true;
}

void SharedFlush::WakeWaiters()
{
    { const std::lock_guard<std::mutex> lock(mutex_); }
    ended_.notify_all();
}

} // namespace vz
