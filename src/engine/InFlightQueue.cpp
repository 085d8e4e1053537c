/*
 * Keeps a bounded queue of pending work that the window's thread finishes strictly in order, while
 * file jobs run on a pool of I/O threads. StartFile and Queue first make room by finishing the
 * oldest entries, serving the owner's window between them. TakeNext waits on the head's job
 * through ServeUntil, which wakes at the owner's next serving time to pump events. The owner
 * decides when to stop, when to serve and how each taken entry is finished. The pool is built on
 * first use with one thread more than the limit, and is dropped when the limit changes.
 */
#include "InFlightQueue.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace vz {

UniqueFd Duplicate(int dirFd)
{
    // A negative folder handle gives a closed handle without calling fcntl; the copy is
    // close-on-exec.
    return UniqueFd(dirFd < 0 ? -1 : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
}

InFlightQueue::InFlightQueue(Owner& owner, std::function<void(FileJob&)> run, std::size_t limit)
    : owner_(owner), run_(std::move(run)), limit_(std::max<std::size_t>(limit, 1))
{
}

InFlightQueue::~InFlightQueue() = default;

void InFlightQueue::SetLimit(std::size_t limit)
{
    limit_ = std::max<std::size_t>(limit, 1);
    // The next Pool() call builds a pool sized to the new limit.
    pool_.reset();
}

void InFlightQueue::StartFile(int dirFd, const std::string& name, const std::string& path, int passes,
                              const EntryInfo* walkedFolder, bool passOnly)
{
    MakeRoom();
    if (owner_.Stopping())
        return;
    auto job = std::make_shared<FileJob>();
    job->folder = Duplicate(dirFd);
    if (!job->folder.IsOpen() && !pending_.empty()) {
        // Out of descriptors: what is in flight gives its handles back first.
        FinishAll();
        job->folder = Duplicate(dirFd);
    }
    // Read before the assignments below; on a failed duplicate this errno becomes the Open
    // failure's error.
    const int dupError = errno;
    job->name = name;
    // A pass-only job always makes exactly one pass; a negative count such as -3 becomes 0.
    job->passes = passOnly ? 1 : std::max(passes, 0);
    job->passOnly = passOnly;
    if (walkedFolder != nullptr)
        job->walkedFolder = *walkedFolder;
    // A job without a handle is queued already done, so its failure is still finished in order
    // with the rest.
    if (!job->folder.IsOpen()) {
        job->outcome = {false, FailedStep::Open, dupError};
        job->done = true;
    } else {
        // The task holds its own reference to the job, so the job outlives the move into the
        // queue; done is stored with release after run, so TakeNext's acquire load sees the
        // outcome.
        Pool().Submit([job, &run = run_] {
            run(*job);
            job->done.store(true, std::memory_order_release);
        });
    }
    Pending pending;
    pending.kind = Pending::Kind::File;
    pending.path = path;
    pending.name = name;
    pending.job = std::move(job);
    pending_.push_back(std::move(pending));
}

void InFlightQueue::MakeRoom()
{
    // With a limit of 3 and three entries pending, a fourth start first finishes the oldest.
    while (pending_.size() >= limit_) {
        FinishNext();
        owner_.ServeIfDue();
    }
}

void InFlightQueue::Queue(Pending pending)
{
    MakeRoom();
    pending_.push_back(std::move(pending));
}

void InFlightQueue::ServeUntil(const std::function<bool()>& done)
{
    while (!done()) {
        pool_->WaitUntil(owner_.NextServing(), done);
        if (!done())
            owner_.ServeIfDue();
    }
}

InFlightQueue::Pending InFlightQueue::TakeNext()
{
    // Still at the head while it is waited for, so the progress tells of it.
    if (pending_.front().kind == Pending::Kind::File) {
        const FileJob& job = *pending_.front().job;
        ServeUntil([&job] { return job.done.load(std::memory_order_acquire); });
    }
    Pending pending = std::move(pending_.front());
    pending_.pop_front();
    return pending;
}

ShredOutcome InFlightQueue::FinishNext()
{
    Pending pending = TakeNext();
    return owner_.Finish(pending);
}

void InFlightQueue::FinishAll()
{
    while (!pending_.empty()) {
        FinishNext();
        owner_.ServeIfDue();
    }
}

ShredOutcome InFlightQueue::OffThread(const std::function<ShredOutcome()>& work)
{
    ShredOutcome outcome;
    // The task uses these locals by reference; ServeUntil returns only after the task has stored
    // done, which comes after outcome.
    std::atomic<bool> done = false;
    Pool().Submit([&] {
        outcome = work();
        done.store(true, std::memory_order_release);
    });
    ServeUntil([&done] { return done.load(std::memory_order_acquire); });
    return outcome;
}

const FileJob* InFlightQueue::OldestFile() const
{
    const auto oldest = std::find_if(pending_.begin(), pending_.end(),
                                     [](const Pending& pending) { return pending.kind == Pending::Kind::File; });
    // Null when only entries other than files are pending.
    return oldest == pending_.end() ? nullptr : oldest->job.get();
}

IoPool& InFlightQueue::Pool()
{
    // A thread more than files in flight, so that the walk's own work off
    // the window's thread never waits behind the files.
    if (!pool_)
        pool_ = std::make_unique<IoPool>(limit_ + 1);
    return *pool_;
}

} // namespace vz
