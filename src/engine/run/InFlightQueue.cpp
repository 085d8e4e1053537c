// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/InFlightQueue.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cstdint>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

namespace vz {

namespace {

// Empty files handed to one I/O thread at once. Small enough that the few
// threads that share the files in flight each get some.
constexpr std::size_t kBatchSize = 16;

// Descriptors kept aside for what is not in flight: the standard streams, the
// folders above a walk, the look at a failure's reason, the window's own.
constexpr std::size_t kSpareDescriptors = 32;

// How many may be in flight at once under the process's descriptor limit:
// each file in flight holds a handle of its folder and the file itself, a
// folder step its folder's; with 1,024 or more descriptors that never
// narrows the usual 64, under a low limit (ulimit -n 128) fewer files are in
// flight instead of some failing for want of a descriptor.
std::size_t WithinDescriptors(std::size_t wanted)
{
    const std::size_t limit = OpenFileLimit();
    const std::size_t share = limit > kSpareDescriptors ? (limit - kSpareDescriptors) / 4 : 1;
    return std::max<std::size_t>(1, std::min(wanted, share));
}

// Runs a file's job on an I/O thread and marks it done. An error of the
// program itself fails this file; the run goes on.
void RunToTheEnd(const std::function<void(FileJob&)>& run, FileJob& job)
{
    try {
        run(job);
    } catch (...) {
        job.outcome = UnexpectedOutcome(std::current_exception());
    }
    job.done.store(true, std::memory_order_release);
}

} // namespace

std::size_t OpenFileLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

bool InFlightQueue::OutOfHandles(int error)
{
    return error == EMFILE || error == ENFILE;
}

UniqueFd Duplicate(int dirFd)
{
    return UniqueFd(dirFd < 0 ? -1 : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
}

InFlightQueue::InFlightQueue(Owner& owner, std::function<void(FileJob&)> run, std::size_t limit)
    : owner_(owner), run_(std::move(run)), limit_(WithinDescriptors(limit))
{
}

InFlightQueue::~InFlightQueue() = default;

void InFlightQueue::SetLimit(std::size_t limit)
{
    limit_ = WithinDescriptors(limit);
    pool_.reset();
}

void InFlightQueue::FinishOtherName(const FileId& id)
{
    const auto sameFile = [&id](const Pending& pending) {
        return pending.kind == Pending::Kind::File && pending.job->id == id;
    };
    while (std::any_of(pending_.begin(), pending_.end(), sameFile))
        FinishNext();
}

void InFlightQueue::StartFile(int dirFd, const std::string& name, const std::string& path, int passes,
                              std::shared_ptr<const FolderPlace> place, bool passOnly)
{
    MakeRoom();
    // Which file the name holds decides, not the name: another name of it
    // still in flight is let end first, so the one started now finds the
    // file with one name fewer and the two never take the file at once.
    EntryInfo info;
    std::optional<FileId> id;
    const bool looked = InspectAt(dirFd, name, info) == 0;
    if (looked && info.kind == EntryKind::RegularFile) {
        id = info.id;
        FinishOtherName(info.id);
    }
    if (owner_.Stopping())
        return;
    auto job = std::make_shared<FileJob>();
    job->id = id;
    // A file with other names is looked at again when its turn comes: the
    // ends of its other names taken just now may have left it with one.
    if (looked && info.links <= 1)
        job->seen = info;
    int dupError = 0;
    if (place && place->folder) {
        job->folder = place->folder;
    } else {
        job->folder = std::make_shared<const UniqueFd>(WhileOutOfHandles([dirFd] { return Duplicate(dirFd); }));
        dupError = errno;
    }
    job->name = name;
    job->passes = passOnly ? 1 : std::max(passes, 0);
    job->passOnly = passOnly;
    if (place) {
        job->walkedFolder = place->info;
        job->place = std::move(place);
    }
    // A file of no bytes with one name has only its checks, its rename and
    // its delete to go through: no write, no flush, nothing to wait for.
    const bool quick = job->seen && info.kind == EntryKind::RegularFile && info.size == 0 && !passOnly;
    if (job->Folder() < 0) {
        job->outcome = {false, FailedStep::Open, dupError};
        job->done = true;
    } else if (quick) {
        AddToBatch(job);
    } else {
        Submit(job);
    }
    Pending pending;
    pending.kind = Pending::Kind::File;
    pending.path = path;
    pending.name = name;
    pending.regular = id.has_value();
    pending.job = std::move(job);
    pending_.push_back(std::move(pending));
}

void InFlightQueue::Submit(const std::shared_ptr<FileJob>& job)
{
    Pool().Submit([job, &run = run_] { RunToTheEnd(run, *job); });
}

void InFlightQueue::AddToBatch(const std::shared_ptr<FileJob>& job)
{
    batch_.push_back(job);
    if (batch_.size() >= kBatchSize)
        SubmitBatch();
}

void InFlightQueue::SubmitBatch()
{
    if (batch_.empty())
        return;
    Pool().Submit([jobs = std::move(batch_), &run = run_] {
        for (const std::shared_ptr<FileJob>& job : jobs)
            RunToTheEnd(run, *job);
    });
    batch_.clear();
}

void InFlightQueue::MakeRoom()
{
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
        if (!done()) {
            // What is waited for may itself wait on a file still in the
            // batch: a wait that lasts past a serving hands the batch over.
            SubmitBatch();
            owner_.ServeIfDue();
        }
    }
}

InFlightQueue::Pending InFlightQueue::TakeNext()
{
    // Still at the head while it is waited for, so the progress tells of it.
    if (pending_.front().kind == Pending::Kind::File) {
        const FileJob& job = *pending_.front().job;
        // The batch is handed over at once only when it holds the file
        // waited for. Otherwise it fills on: handing it over at each wait
        // would, with the files in flight at their limit, send the empty
        // files one by one.
        if (std::find(batch_.begin(), batch_.end(), pending_.front().job) != batch_.end())
            SubmitBatch();
        ServeUntil([&job] { return job.done.load(std::memory_order_acquire); });
    }
    Pending pending = std::move(pending_.front());
    pending_.pop_front();
    if (pending.kind == Pending::Kind::File)
        RetryOutOfHandles(pending);
    return pending;
}

void InFlightQueue::RetryOutOfHandles(Pending& pending)
{
    FileJob& job = *pending.job;
    // Only a failed open: nothing of the file was written by the pass that
    // failed, and the run starts over with its first pass.
    if (job.outcome.ok || job.outcome.step != FailedStep::Open || !OutOfHandles(job.outcome.error) ||
        job.Folder() < 0 || owner_.Stopping())
        return;
    SubmitBatch();
    ServeUntil([this] {
        return std::all_of(pending_.begin(), pending_.end(), [](const Pending& other) {
            return other.kind != Pending::Kind::File || other.job->done.load(std::memory_order_acquire);
        });
    });
    job.done.store(false, std::memory_order_relaxed);
    job.outcome = {};
    job.seen.reset();  // looked at again after the wait
    job.pass.store(0, std::memory_order_relaxed);
    job.fileSize.store(0, std::memory_order_relaxed);
    job.fileWritten.store(0, std::memory_order_relaxed);
    job.length.store(0, std::memory_order_relaxed);
    Submit(pending.job);
    ServeUntil([&job] { return job.done.load(std::memory_order_acquire); });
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

void InFlightQueue::Drain()
{
    SubmitBatch();
    for (const Pending& pending : pending_) {
        if (pending.kind == Pending::Kind::File) {
            const FileJob& job = *pending.job;
            const auto done = [&job] { return job.done.load(std::memory_order_acquire); };
            while (!done())
                Pool().WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1), done);
        }
    }
    pending_.clear();
}

ShredOutcome InFlightQueue::OffThread(const std::function<ShredOutcome()>& work)
{
    SubmitBatch();
    ShredOutcome outcome;
    std::atomic<bool> done = false;
    Pool().Submit([&] {
        try {
            outcome = work();
        } catch (...) {
            outcome = UnexpectedOutcome(std::current_exception());
        }
        done.store(true, std::memory_order_release);
    });
    ServeUntil([&done] { return done.load(std::memory_order_acquire); });
    return outcome;
}

std::optional<std::vector<DirEntry>> InFlightQueue::ListOffThread(int folderFd, int* error)
{
    std::optional<std::vector<DirEntry>> entries;
    int listError = 0;
    OffThread([&] {
        entries = ListFolder(folderFd, &listError);
        return ShredOutcome{};
    });
    if (error != nullptr)
        *error = listError;
    return entries;
}

const FileJob* InFlightQueue::OldestFile() const
{
    const auto oldest = std::find_if(pending_.begin(), pending_.end(),
                                     [](const Pending& pending) { return pending.kind == Pending::Kind::File; });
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
