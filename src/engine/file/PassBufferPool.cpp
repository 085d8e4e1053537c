// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/PassBufferPool.h"

#include <sys/mman.h>

namespace vz {

namespace {

// With whole files of up to 16 MiB, at most three such files are written at
// once, and small files are not held back by large ones.
constexpr std::size_t kBufferBudget = 48u << 20;

// Buffers are sized in these steps, so that one kept from an earlier pass
// serves the next file of about the same size.
constexpr std::size_t kBufferStep = 64u << 10;

std::size_t BufferCapacity(std::size_t bytes)
{
    return (bytes + kBufferStep - 1) / kBufferStep * kBufferStep;
}

void Unmap(const PassBufferPool::Buffer& buffer)
{
    if (buffer.data != nullptr)
        ::munmap(buffer.data, buffer.capacity);
}

} // namespace

bool PassBufferPool::Take(std::size_t bytes, Buffer& buffer)
{
    const std::size_t capacity = BufferCapacity(bytes);
    // The smallest kept buffer that is large enough.
    const auto kept = [&] {
        auto best = spare_.end();
        for (auto it = spare_.begin(); it != spare_.end(); ++it)
            if (it->capacity >= bytes && (best == spare_.end() || it->capacity < best->capacity))
                best = it;
        return best;
    };
    std::vector<Buffer> dropped;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        returned_.wait(lock, [&] {
            return Stopping() || kept() != spare_.end() || inUse_ == 0 || inUse_ + capacity <= kBufferBudget;
        });
        if (Stopping())
            return false;
        if (const auto it = kept(); it != spare_.end()) {
            buffer = *it;
            spare_.erase(it);
            spareBytes_ -= buffer.capacity;
            inUse_ += buffer.capacity;
            return true;
        }
        // Kept buffers too small for this one make room for it.
        while (!spare_.empty() && inUse_ + spareBytes_ + capacity > kBufferBudget) {
            dropped.push_back(spare_.back());
            spareBytes_ -= spare_.back().capacity;
            spare_.pop_back();
        }
        inUse_ += capacity;
    }
    for (const Buffer& old : dropped)
        Unmap(old);
    void* data = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            inUse_ -= capacity;
        }
        returned_.notify_all();
        buffer = {};
        return true;
    }
    buffer = {static_cast<std::uint8_t*>(data), capacity};
    return true;
}

void PassBufferPool::Return(const Buffer& buffer)
{
    if (buffer.data == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= buffer.capacity;
        spare_.push_back(buffer);
        spareBytes_ += buffer.capacity;
    }
    returned_.notify_all();
}

void PassBufferPool::DropSpare()
{
    std::vector<Buffer> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(spare_);
        spareBytes_ = 0;
    }
    for (const Buffer& buffer : dropped)
        Unmap(buffer);
}

void PassBufferPool::WakeWaiters()
{
    // Taking the lock orders the flag before any waiter's next look at it:
    // a waiter either sees it set or is already waiting for this notify.
    { const std::lock_guard<std::mutex> lock(mutex_); }
    returned_.notify_all();
}

} // namespace vz
