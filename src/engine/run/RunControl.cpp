// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/RunControl.h"

#include <algorithm>

namespace vz {

void RunControl::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag under mutex_ means a thread in WaitWhilePaused cannot check its
        // predicate, miss the stop and then sleep through the notify below.
        stop_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    // Threads blocked on a pass buffer or a shared flush are woken too, so they see the stop
    // instead of waiting on.
    buffers.WakeWaiters();
    flushes_.WakeWaiters();
}

void RunControl::Begin(bool stopped)
{
    // No lock or notify here: Begin runs with no file in flight, so nothing is waiting.
    stop_.store(stopped, std::memory_order_release);
    written.store(0, std::memory_order_relaxed);
    // A file system may have been mounted again since the last entry.
    mounts.Forget();
}

void RunControl::Pause()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++pauses_;
}

void RunControl::Resume()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A Resume without a matching Pause leaves the count at zero rather than negative.
        if (pauses_ > 0)
            --pauses_;
        if (pauses_ > 0)
            return;
    }
    // Only the Resume that ends the last Pause wakes the waiting files.
    changed_.notify_all();
}

bool RunControl::WaitWhilePaused()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pauses_ == 0 || Stopping(); });
    return !Stopping();
}

std::uint64_t RunControl::Reserve(std::uint64_t draws)
{
    const std::lock_guard<std::mutex> lock(sequenceMutex_);
    // Each caller gets the state before its skip, so concurrent passes get stretches that do not
    // overlap: two Reserve(100) from state S return S and the state after those 100 draws.
    const std::uint64_t start = sequence_.State();
    sequence_.Skip(draws);
    return start;
}

bool RunControl::GenerateUnlessStopped(ByteGenerator& generator, std::uint8_t* out, std::size_t length) const
{
    // How much is generated between two looks at the stop flag.
    constexpr std::size_t kStopSlice = 64u << 10;
    // With 200 KiB asked, the fill is 64, 64, 64 and 8 KiB, checking the stop after each; on
    // false, out is only partly filled.
    while (length != 0) {
        const std::size_t slice = std::min(length, kStopSlice);
        generator.Fill(out, slice);
        out += slice;
        length -= slice;
        if (Stopping())
            return false;
    }
    return true;
}

} // namespace vz
