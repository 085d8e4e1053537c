// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/remnants/FreeSpaceWipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "engine/run/IoPool.h"
#include "platform/Errors.h"
#include "platform/FreeSpaceMap.h"
#include "platform/Paths.h"

namespace vz {

namespace {

// Large sequential writes, as a disk writes fastest.
constexpr std::size_t kChunkSize = 4u << 20;
// Each chunk's writeback starts as soon as it is written, and at most this
// many chunks are left in flight: the disk stays busy while the next chunk is
// generated, and the page cache never fills with the fill's dirty pages
// (which would crowd out the user's other work for the length of the fill).
constexpr std::size_t kChunksInFlight = 2;
// Besides, a flush to the device every so often, as a file's pass does: the
// device's own cache may hold everything handed to it, and the fill thread
// then lets the window's thread have the processor while the flush waits.
constexpr std::uint64_t kSyncInterval = 32u << 20;

struct FillFile {
    UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t writtenBack = 0;  // pages before this were written to the device and dropped
    std::uint64_t synced = 0;       // bytes before this were flushed to the device
};

// One fill of the free space, on an I/O thread.
class Fill {
public:
    Fill(FillPlace& place, RunControl& control, const std::string& folder, std::uint64_t blockSize)
        : place_(place), control_(control), folder_(folder), blockSize_(std::max<std::uint64_t>(blockSize, 512))
    {
    }

    // Fills until the file system takes no more, flushes every fill file,
    // measures what it covered into reach (freeBytes set by the caller),
    // then closes them all (which gives the space back). The step that
    // failed, with its errno in error.
    FreeSpaceOutcome::Step Pass(int& error, int& files, FillReach& reach);

    // Bytes of this pass so far, read by the window's thread.
    std::atomic<std::uint64_t> written{0};

private:
    bool Generate(std::uint8_t* out, std::size_t length) const;
    // False, with the errno in error, when a flush failed.
    bool WriteBehind(FillFile& file, std::size_t length, int& error) const;
    // What the flushed fill files cover, from their maps, and what the file
    // system still counts free with them in place.
    void Measure(const std::vector<FillFile>& fill, FillReach& reach) const;

    FillPlace& place_;
    RunControl& control_;
    const std::string& folder_;
    std::uint64_t blockSize_;
};

bool Fill::Generate(std::uint8_t* out, std::size_t length) const
{
    ByteGenerator generator;
    generator.SetState(control_.Reserve(length));
    return control_.GenerateUnlessStopped(generator, out, length);
}

bool Fill::WriteBehind(FillFile& file, std::size_t length, int& error) const
{
    const int fd = file.fd.Get();
    ::sync_file_range(fd, static_cast<off_t>(file.size - length), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
    if (file.size - file.synced >= kSyncInterval) {
        if (::fdatasync(fd) != 0) {
            error = errno;
            return false;
        }
        file.synced = file.size;
    }
    if (file.size - file.writtenBack <= kChunksInFlight * kChunkSize)
        return true;
    // The result is not looked at here: the flush at the end of the pass
    // reports an error of the file.
    const std::uint64_t until = file.size - kChunksInFlight * kChunkSize;
    ::sync_file_range(fd, static_cast<off_t>(file.writtenBack), static_cast<off_t>(until - file.writtenBack),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd, static_cast<off_t>(file.writtenBack), static_cast<off_t>(until - file.writtenBack),
                    POSIX_FADV_DONTNEED);
    file.writtenBack = until;
    return true;
}

void Fill::Measure(const std::vector<FillFile>& fill, FillReach& reach) const
{
    reach.mapped = true;
    reach.covered.clear();
    std::uint64_t covered = 0;
    std::uint64_t flushed = 0;
    for (const FillFile& file : fill) {
        flushed += file.size;
        const ExtentMap map = ExtentMap::Read(file.fd.Get(), true);
        if (map.state != ExtentMap::State::Mapped) {
            reach.mapped = false;
            continue;
        }
        for (const Extent& extent : map.extents) {
            // An encoded extent's map tells its length before encoding, more
            // than it takes on the device: none of it is counted as covered.
            if (!HoldsPlacedData(extent) || (extent.flags & kExtentEncoded) != 0)
                continue;
            covered += extent.length;
            reach.covered.push_back(extent);
        }
    }
    if (!reach.mapped)
        reach.covered.clear();
    reach.coveredBytes = reach.mapped ? covered : flushed;
    // Still free with the fill in place: the file system's own map counts
    // the blocks it keeps back from every writer too; statfs, where that
    // map cannot be read, at least those kept for root.
    std::uint64_t stillFree = 0;
    if (const std::optional<std::uint64_t> byMap = FreeBytesByMap(place_.Folder())) {
        stillFree = *byMap;
    } else if (const Result<FillSpace> now = FillSpaceOf(place_.Folder())) {
        stillFree = now->freeBlocks * now->blockSize;
    }
    const std::uint64_t notCovered = reach.freeBytes > reach.coveredBytes ? reach.freeBytes - reach.coveredBytes : 0;
    reach.unreachedBytes = std::max(notCovered, stillFree);
    if (reach.unreachedBytes == 0)
        reach.heldBy = FillReach::HeldBy::Nothing;
    else if (stillFree > 0)
        reach.heldBy = FillReach::HeldBy::Reserve;
    else
        reach.heldBy = FillReach::HeldBy::FileSystem;
}

FreeSpaceOutcome::Step Fill::Pass(int& error, int& files, FillReach& reach)
{
    using Step = FreeSpaceOutcome::Step;
    std::vector<FillFile> fill;
    // However the pass ends, its files go: closed, unnamed ones are freed;
    // named ones are removed.
    struct Release {
        std::vector<FillFile>& fill;
        FillPlace& place;
        ~Release()
        {
            fill.clear();
            place.RemoveNamed();
        }
    } release{fill, place_};

    // A stop gives the space back at once, unflushed: only what reached the
    // device by then counts as covered.
    const auto stopped = [&] {
        std::uint64_t synced = 0;
        for (const FillFile& file : fill)
            synced += file.synced;
        reach.coveredBytes = synced;
        reach.unreachedBytes = reach.freeBytes > synced ? reach.freeBytes - synced : 0;
        reach.heldBy = FillReach::HeldBy::Stop;
        reach.mapped = false;
        reach.covered.clear();
        return Step::Stopped;
    };
    const PassBuffer buffer(control_.buffers, kChunkSize);
    if (!buffer.Granted())
        return stopped();
    if (buffer.Data() == nullptr) {
        error = ENOMEM;
        return Step::Write;
    }
    bool quota = false;
    std::size_t writeSize = kChunkSize;
    std::size_t pending = 0;  // generated bytes not yet written, from offset
    std::size_t offset = 0;
    bool newFile = true;
    for (;;) {
        if (!control_.WaitWhilePaused() || control_.Stopping())
            return stopped();
        if (newFile) {
            UniqueFd fd = place_.NewFile(&error);
            if (!fd.IsOpen()) {
                // A file system out of room for one more file is full too;
                // a quota that allows none is the end of the fill.
                if (error == EDQUOT) {
                    quota = true;
                    break;
                }
                if (!fill.empty() && error == ENOSPC)
                    break;
                return Step::Create;
            }
            fill.push_back({std::move(fd), 0, 0, 0});
            files = static_cast<int>(fill.size());
            newFile = false;
        }
        if (pending == 0) {
            if (!Generate(buffer.Data(), kChunkSize))
                return stopped();
            pending = kChunkSize;
            offset = 0;
        }
        FillFile& file = fill.back();
        const ssize_t done = ::pwrite(file.fd.Get(), buffer.Data() + offset, std::min(pending, writeSize),
                                      static_cast<off_t>(file.size));
        if (done > 0) {
            const auto length = static_cast<std::size_t>(done);
            file.size += length;
            offset += length;
            pending -= length;
            written.fetch_add(length, std::memory_order_relaxed);
            control_.written.fetch_add(length, std::memory_order_relaxed);
            if (!WriteBehind(file, length, error))
                return Step::Flush;
            control_.Note({ShredStep::ChunkWritten, folder_, 1, written.load(std::memory_order_relaxed)});
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno == EDQUOT) {
            // The user's quota, not the drive, is full: the fill ends here,
            // and says so.
            error = EDQUOT;
            quota = true;
            break;
        }
        if (done < 0 && errno == ENOSPC) {
            // The last free blocks are filled with ever smaller writes, down
            // to one block.
            if (writeSize > blockSize_) {
                writeSize = static_cast<std::size_t>(std::max<std::uint64_t>(blockSize_, writeSize / 2));
                continue;
            }
            break;
        }
        if (done < 0 && errno == EFBIG && file.size > 0) {
            // The file system's largest file (FAT: 4 GiB): the fill goes on in another.
            newFile = true;
            continue;
        }
        error = done < 0 ? errno : EIO;
        return Step::Write;
    }
    // Every fill file is flushed before any is closed: a closed file's blocks
    // are free again, and the kernel may then drop its pages unwritten.
    Step step = quota ? Step::Quota : Step::None;
    for (FillFile& file : fill) {
        if (::fdatasync(file.fd.Get()) != 0 && step != Step::Flush) {
            error = errno;
            step = Step::Flush;
        } else {
            file.synced = file.size;
        }
    }
    Measure(fill, reach);
    if (quota)
        reach.heldBy = FillReach::HeldBy::Quota;
    return step;
}

} // namespace

const char* Name(FillReach::HeldBy heldBy)
{
    switch (heldBy) {
    case FillReach::HeldBy::Nothing: return "none";
    case FillReach::HeldBy::Reserve: return "reserve";
    case FillReach::HeldBy::Quota: return "quota";
    case FillReach::HeldBy::Stop: return "stop";
    case FillReach::HeldBy::FileSystem: return "file system";
    }
    return "none";
}

int LookAtFreeSpace(const std::string& folder, FillSpace& space)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen())
        return errno;
    const Result<FillSpace> found = FillSpaceOf(fd.Get());
    if (found)
        space = *found;
    return found.Errno();
}

std::string DriveOf(const std::string& folder)
{
    // Gone up from its real name from the root: going up a relative name
    // ends at "." (whose folder is "." again), and ".." would name a folder
    // by its way there.
    char* real = ::realpath(folder.c_str(), nullptr);
    std::string drive = WithoutTrailingSlashes(real != nullptr ? std::string(real) : folder);
    std::free(real);
    struct stat here {};
    if (::stat(drive.c_str(), &here) != 0)
        return folder;
    while (drive != "/") {
        const std::string above = FolderOf(drive);
        if (above == drive)
            break;
        struct stat up {};
        if (::stat(above.c_str(), &up) != 0 || up.st_dev != here.st_dev)
            break;
        drive = above;
    }
    return drive;
}

double EstimatedFillSeconds(const FillSpace& space, std::optional<bool> rotational)
{
    // Sustained writes of a common hard disk or USB stick, and of a common
    // solid-state drive; a guess known to be low gives a time known to be long.
    constexpr double kSlowDevice = 100e6;
    constexpr double kFastDevice = 400e6;
    const double speed = rotational.value_or(true) ? kSlowDevice : kFastDevice;
    return static_cast<double>(space.Reachable()) / speed;
}

FreeSpaceWipe::FreeSpaceWipe(EngineHost& host, EngineState& state, ByteGenerator& generator)
    : host_(host), state_(state), control_(generator)
{
}

FreeSpaceOutcome FreeSpaceWipe::Run(const std::string& folder, int passes)
{
    using Step = FreeSpaceOutcome::Step;
    FreeSpaceOutcome outcome;
    control_.Begin(state_.StopRequested);
    host_.WorkingOnFreeSpace(folder);
    FillPlace place(recordPath_);
    if ((outcome.error = place.Open(folder)) != 0) {
        outcome.step = Step::Open;
        return outcome;
    }
    const Result<FillSpace> space = FillSpaceOf(place.Folder());
    if (!space) {
        outcome.error = space.Errno();
        outcome.step = Step::Open;
        return outcome;
    }
    outcome.space = *space;
    if (outcome.space.memoryBacked) {
        outcome.step = Step::MemoryBacked;
        return outcome;
    }

    ShredProgress progress;
    progress.passes = std::max(passes, 1);
    Fill fill(place, control_, folder, outcome.space.blockSize);
    IoPool pool(1);
    auto lastPump = std::chrono::steady_clock::time_point{};
    auto lastReport = std::chrono::steady_clock::time_point{};
    for (int pass = 1; pass <= progress.passes && outcome.Ok(); ++pass) {
        outcome.reach = FillReach{};
        if (const Result<FillSpace> now = FillSpaceOf(place.Folder())) {
            progress.fileSize = now->Reachable();
            outcome.reach.freeBytes = now->freeBlocks * now->blockSize;
        }
        progress.pass = pass;
        fill.written.store(0, std::memory_order_relaxed);
        std::atomic<bool> done{false};
        pool.Submit([&] {
            try {
                outcome.step = fill.Pass(outcome.error, outcome.fillFiles, outcome.reach);
            } catch (const std::bad_alloc&) {
                outcome.step = Step::Write;
                outcome.error = ENOMEM;
            } catch (...) {
                outcome.step = Step::Write;
                outcome.error = EIO;
            }
            done.store(true, std::memory_order_release);
        });
        const std::uint64_t before = static_cast<std::uint64_t>(pass - 1) * progress.fileSize;
        // The window is served while the disk works; the wait in between
        // ends as soon as the pass does.
        for (;;) {
            pool.WaitUntil(lastPump + std::max<std::chrono::nanoseconds>(pumpInterval_, std::chrono::milliseconds(1)), [&] { return done.load(std::memory_order_acquire); });
            if (done.load(std::memory_order_acquire))
                break;
            const auto when = std::chrono::steady_clock::now();
            if (when - lastPump < pumpInterval_)
                continue;
            if (when - lastReport >= progressInterval_) {
                progress.fileWritten = before + std::min(fill.written.load(std::memory_order_relaxed), progress.fileSize);
                progress.entryWritten = control_.written.load(std::memory_order_relaxed);
                host_.ReportProgress(progress);
                lastReport = when;
            }
            host_.ProcessMessages();
            lastPump = std::chrono::steady_clock::now();
            if (state_.StopRequested)
                control_.Stop();
        }
    }
    outcome.written = control_.written.load(std::memory_order_relaxed);
    outcome.named = place.Named();
    control_.buffers.DropSpare();
    return outcome;
}

} // namespace vz
