// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/SharedFlush.h"

#include <sys/vfs.h>
#include <unistd.h>

namespace vz {

namespace {

// File systems whose syncfs writes back every dirty page, commits every
// change made before it and flushes the device's cache, as an fdatasync of
// each file would: there one flush covers the files in flight. Elsewhere
// (network and user-space file systems among them, whose flush of the whole
// may promise less) each file is flushed on its own.
bool FlushOfWholeCoversEachFile(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
        return true;
    default:
        return false;
    }
}

} // namespace

SharedFlush::Result SharedFlush::Wait(int fd, dev_t device, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Device& state = devices_[device];
    if (state.trusted < 0)
        state.trusted = FlushOfWholeCoversEachFile(fd) ? 1 : 0;
    if (state.trusted == 0)
        return Result::OwnFlush;
    // A flush running now may have begun before the caller's last write.
    const std::uint64_t needed = state.begun + 1;
    while (state.ended < needed) {
        if (stop.load(std::memory_order_acquire))
            return Result::Stopped;
        if (state.running) {
            ended_.wait(lock);
            continue;
        }
        state.running = true;
        const std::uint64_t flush = ++state.begun;
        lock.unlock();
        // A failure may belong to any file of the file system: each file
        // covered then makes its own flush, which tells its own.
        const bool failed = ::syncfs(fd) != 0;
        lock.lock();
        state.ended = flush;
        state.lastFailed = failed;
        state.running = false;
        ended_.notify_all();
    }
    // The last flush that ended began after the caller's writes too.
    return state.lastFailed ? Result::OwnFlush : Result::Flushed;
}

void SharedFlush::WakeWaiters()
{
    { const std::lock_guard<std::mutex> lock(mutex_); }
    ended_.notify_all();
}

} // namespace vz
