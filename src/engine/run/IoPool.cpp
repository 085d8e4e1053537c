// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/IoPool.h"

#include <signal.h>

#include <system_error>
#include <utility>

namespace vz {

// A limit of 0 becomes 1, so Submit can always start a thread.
IoPool::IoPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

IoPool::~IoPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so a worker cannot test its predicate and sleep between this store
        // and the notify; workers still run every queued task before they return.
        quit_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool IoPool::StartThread()
{
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void IoPool::Submit(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Idle threads that have not yet taken the queued tasks are spoken for.
    const bool needThread = idle_ <= tasks_.size() && threads_.size() < maxThreads_;
    // Runs the task here only when no thread exists and none could start; with some threads
    // running, the task is queued for them.
    if (needThread && !StartThread() && threads_.empty()) {
        lock.unlock();
        task();
        lock.lock();
        finished_.notify_all();
        return;
    }
    tasks_.push_back(std::move(task));
    lock.unlock();
    work_.notify_one();
}

void IoPool::WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // done is evaluated with mutex_ held, so it must not call back into the pool.
    finished_.wait_until(lock, deadline, done);
}

void IoPool::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        // idle_ counts the threads parked here; Submit reads it to decide whether another thread
        // is needed.
        work_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
        --idle_;
        // Woken with no tasks only when quit_ is set.
        if (tasks_.empty())
            return;  // quitting with nothing left to do
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
        finished_.notify_all();
    }
}

} // namespace vz
