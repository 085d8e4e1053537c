// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vz {

// The pass buffers of all files in flight. Together they stay within a
// budget, so that memory is bounded whatever the sizes of the files: a pass
// waits for its buffer until enough is returned (one buffer is always
// granted). Returned buffers are kept for the next passes.
class PassBufferPool {
public:
    // A pass buffer. Its memory is mapped from the system and given back to
    // it when the buffer is dropped: the allocator would keep a freed large
    // block in the pool of the thread that used it, and with a pool per
    // thread the program would hold many times the budget.
    struct Buffer {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
    };

    // A wait for a buffer ends once stop is set (and WakeWaiters called).
    explicit PassBufferPool(const std::atomic<bool>& stop) : stop_(stop) {}
    ~PassBufferPool() { DropSpare(); }
    PassBufferPool(const PassBufferPool&) = delete;
    PassBufferPool& operator=(const PassBufferPool&) = delete;

    // False when a stop came meanwhile; buffer.data is null when the system
    // had no memory.
    bool Take(std::size_t bytes, Buffer& buffer);
    void Return(const Buffer& buffer);
    // Gives the kept buffers back to the system (nothing may be in flight).
    void DropSpare();
    // The stop flag was set: a pass waiting for a buffer looks at it again.
    void WakeWaiters();

private:
    bool Stopping() const { return stop_.load(std::memory_order_acquire); }

    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t inUse_ = 0;       // capacity of the buffers taken
    std::size_t spareBytes_ = 0;  // capacity of the buffers kept
    std::vector<Buffer> spare_;
};

// A pass buffer, counted against the pool's budget for as long as it lives.
class PassBuffer {
public:
    PassBuffer(PassBufferPool& pool, std::size_t size) : pool_(pool)
    {
        granted_ = size != 0 && pool_.Take(size, buffer_);
    }
    ~PassBuffer()
    {
        if (granted_)
            pool_.Return(buffer_);
    }
    PassBuffer(const PassBuffer&) = delete;
    PassBuffer& operator=(const PassBuffer&) = delete;

    bool Granted() const { return granted_; }
    std::uint8_t* Data() const { return buffer_.data; }

private:
    PassBufferPool& pool_;
    PassBufferPool::Buffer buffer_;
    bool granted_ = false;
};

} // namespace vz
