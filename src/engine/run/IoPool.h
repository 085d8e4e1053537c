// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vz {

// A few threads that do the waiting on the disk, so that the window's thread
// never does. Threads are started as work comes, up to a limit, and then kept
// until the pool goes. They block every signal: a signal meant for the
// program (a lease break, Ctrl+C on the command line) reaches its main thread
// and never cuts a write or a flush short.
class IoPool {
public:
    explicit IoPool(std::size_t maxThreads);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;

    // Runs task on a pool thread (on the calling thread only when no thread
    // can be started at all).
    void Submit(std::function<void()> task);

    // Waits until done() holds or deadline passes. done is looked at again
    // each time a task ends.
    void WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

private:
    void Work();
    // With every signal blocked, so the new thread inherits the full mask.
    bool StartThread();

    std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable work_;      // a task was queued, or the pool is going
    std::condition_variable finished_;  // a task ended
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool quit_ = false;
};

} // namespace vz
