// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/FileShred.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>
#include <new>
#include <system_error>
#include <utility>

#include "engine/file/CoverName.h"
#include "engine/file/OverwriteCheck.h"
#include "engine/file/ReadBack.h"
#include "platform/DataRanges.h"
#include "platform/Translate.h"

namespace vz {

namespace {

// A file up to this size is generated whole and written with one write, so a
// stop during its pass leaves nothing of that pass on the disk. Larger files
// go in chunks so that memory stays bounded whatever the file size.
constexpr std::uint64_t kWholeFileLimit = 16u << 20;
constexpr std::size_t kChunkSize = 4u << 20;
// A large file's chunks are handed to the device as soon as they are
// written, and at most this many are left in flight before the next one is
// generated: the disk stays busy while the next chunk is computed and dirty
// pages never pile up.
constexpr std::size_t kChunksInFlight = 2;
// Besides, a flush to the device every so often: the device's own cache may
// hold everything handed to it, and one flush of a whole large pass at its
// end would leave the last word on the pass to a single long wait.
constexpr std::uint64_t kSyncInterval = 32u << 20;
// Freeing the blocks of a large file at its delete takes the file system a
// while (about 0.2 s per 512 MiB here); shrinking it step by step first keeps
// each call short, so no single one holds the file system for long while the
// other files of the run wait on it.
constexpr std::uint64_t kShrinkStep = 64u << 20;

// Overwritten bytes that are already on the device are of no use in the page
// cache. Dropping them as the pass goes spreads over the pass the cost that
// the delete would otherwise pay at once for a large file (evicting every
// cached page), and leaves the cache to the user's other work.
void DropCached(int fd, std::uint64_t from, std::uint64_t to)
{
    if (to > from)
        ::posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
}

// Puts more words on why after those already there.
void AddReason(FileVerdict& verdict, const std::string& words)
{
    if (words.empty())
        return;
    verdict.reason += verdict.reason.empty() ? words : "; " + words;
}

class FileShred {
public:
    FileShred(FileJob& job, RunControl& control) : job_(job), control_(control) {}

    ShredOutcome Run();

private:
    // The passes, all through one handle on the file, then the read-back.
    // identity is set to the file the first pass opened; verdict is filled.
    // seen is what a look at the name just found, if one was made. A file
    // found with other names at the open gets no pass: otherNames tells how
    // many.
    ShredOutcome Passes(std::optional<FileId>& identity, OwnerWriteFixUp& fixUp, FileVerdict& verdict,
                        const EntryInfo* seen, int& otherNames);
    // Writes one pass over the file's data ranges from the generator state
    // given, and makes it durable.
    ShredOutcome Pass(LeasedFile& file, int number, const std::vector<DataRange>& ranges, std::uint64_t state);
    // A file small enough to be generated whole: generated first, then
    // written, so a stop during the pass writes nothing of it.
    ShredOutcome WriteWhole(LeasedFile& file, int number, const std::vector<DataRange>& ranges,
                            std::uint64_t bytes, ByteGenerator& generator);
    // A larger file, chunk by chunk, its write-back started as it goes.
    ShredOutcome WriteInChunks(LeasedFile& file, int number, const std::vector<DataRange>& ranges,
                               ByteGenerator& generator);
    // False once the folder being walked has left the place the walk found
    // it in: nothing more of the file is touched then.
    bool FolderInPlace() const { return !job_.place || job_.place->StillThere(); }
    void ShrinkInSteps(const std::string& name, const std::optional<FileId>& identity) const;
    // The bytes just written count for the entry, then for the file (the
    // progress reads them the other way round).
    void Count(std::uint64_t bytes) const
    {
        control_.written.fetch_add(bytes, std::memory_order_relaxed);
        job_.fileWritten.fetch_add(bytes, std::memory_order_release);
    }

    FileJob& job_;
    RunControl& control_;
    std::vector<Extent> oldExtents_;
    std::uint64_t oldDevice_ = 0;
};

// Byte n of the file gets draw n of the pass's stretch of the sequence,
// holes included, so a file with data everywhere gets exactly the bytes it
// would get written from start to end.
void StartAt(ByteGenerator& generator, std::uint64_t state, std::uint64_t offset)
{
    generator.SetState(state);
    generator.Skip(offset);
}

ShredOutcome FileShred::WriteWhole(LeasedFile& file, int number, const std::vector<DataRange>& ranges,
                                   std::uint64_t bytes, ByteGenerator& generator)
{
    const PassBuffer buffer(control_.buffers, static_cast<std::size_t>(bytes));
    if (!buffer.Granted())
        return ShredOutcome::Stopped();
    if (buffer.Data() == nullptr)
        return {false, FailedStep::Write, ENOMEM};
    const std::uint64_t state = generator.State();
    std::uint8_t* at = buffer.Data();
    for (const DataRange& range : ranges) {
        StartAt(generator, state, range.offset);
        if (!control_.GenerateUnlessStopped(generator, at, static_cast<std::size_t>(range.length)))
            return ShredOutcome::Stopped();
        at += range.length;
    }
    at = buffer.Data();
    for (const DataRange& range : ranges) {
        if (!file.WriteAt(range.offset, at, static_cast<std::size_t>(range.length)))
            return {false, FailedStep::Write, file.Error()};
        at += range.length;
    }
    Count(bytes);
    control_.Note({ShredStep::ChunkWritten, job_.name, number, bytes, file.Descriptor()});
    return {};
}

ShredOutcome FileShred::WriteInChunks(LeasedFile& file, int number, const std::vector<DataRange>& ranges,
                                      ByteGenerator& generator)
{
    const PassBuffer buffer(control_.buffers, kChunkSize);
    if (!buffer.Granted())
        return ShredOutcome::Stopped();
    if (buffer.Data() == nullptr)
        return {false, FailedStep::Write, ENOMEM};
    const std::uint64_t state = generator.State();
    const std::uint64_t total = DataBytes(ranges);
    std::uint64_t written = 0;
    std::uint64_t unsynced = 0;
    // Chunks whose write-back was started and not yet waited for, oldest first.
    std::deque<DataRange> started;
    for (const DataRange& range : ranges) {
        StartAt(generator, state, range.offset);
        for (std::uint64_t done = 0; done < range.length;) {
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, range.length - done));
            const std::uint64_t offset = range.offset + done;
            if (!control_.GenerateUnlessStopped(generator, buffer.Data(), length))
                return ShredOutcome::Stopped();
            if (!file.WriteAt(offset, buffer.Data(), length))
                return {false, FailedStep::Write, file.Error()};
            done += length;
            written += length;
            unsynced += length;
            Count(length);
            control_.Note({ShredStep::ChunkWritten, job_.name, number, written, file.Descriptor()});
            if (written == total)
                break;  // the flush of the pass follows
            // The chunk's write-back starts at once; the call does not wait.
            // Every answer of these calls counts: a write-back error one of
            // them reports is taken from the handle, and no later flush
            // would report it again.
            if (!file.SyncRange(offset, length, SYNC_FILE_RANGE_WRITE))
                return {false, FailedStep::Flush, file.Error()};
            started.push_back({offset, length});
            // Then a wait for all but the last few chunks.
            while (started.size() > kChunksInFlight) {
                const DataRange oldest = started.front();
                started.pop_front();
                if (!file.SyncRange(oldest.offset, oldest.length,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER))
                    return {false, FailedStep::Flush, file.Error()};
                DropCached(file.Descriptor(), oldest.offset, oldest.offset + oldest.length);
            }
            if (unsynced >= kSyncInterval) {
                if (!file.Sync())
                    return {false, FailedStep::Flush, file.Error()};
                for (const DataRange& chunk : started)
                    DropCached(file.Descriptor(), chunk.offset, chunk.offset + chunk.length);
                started.clear();
                unsynced = 0;
            }
            if (!control_.WaitWhilePaused() || control_.Stopping())
                return ShredOutcome::Stopped();
        }
    }
    // The final flush of the pass follows; what is still cached of it is
    // dropped once that flush has returned.
    return {};
}

ShredOutcome FileShred::Pass(LeasedFile& file, int number, const std::vector<DataRange>& ranges,
                             std::uint64_t state)
{
    const std::uint64_t bytes = DataBytes(ranges);
    ByteGenerator generator;
    generator.SetState(state);
    const bool whole = bytes <= kWholeFileLimit;
    if (const ShredOutcome wrote = whole ? WriteWhole(file, number, ranges, bytes, generator)
                                         : WriteInChunks(file, number, ranges, generator);
        !wrote.ok)
        return wrote;
    // The flush that the next pass, the read-back, the rename and the delete
    // wait for: the file's own fdatasync (the device merges those of the
    // files that wait at once), or, where the run asks for it, one flush of
    // the file system for the small files in flight (SharedFlush), after
    // which a wait on the file's own write-back reports the errors of this
    // file alone. A large file's flush has enough of its own to do.
    const SharedFlush::Result shared = whole && control_.flushTogether
        ? control_.FlushTogether(file.Descriptor(), file.Id().device)
        : SharedFlush::Result::OwnFlush;
    if (shared == SharedFlush::Result::Stopped)
        return ShredOutcome::Stopped();
    const bool durable = shared == SharedFlush::Result::Flushed
        ? file.SyncRange(0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
        : file.Sync();
    if (!durable)
        return {false, FailedStep::Flush, file.Error()};
    // Not for small files: each drop waits on every processor, which costs
    // more than a small file's pages are worth.
    if (!whole)
        DropCached(file.Descriptor(), 0, file.Size());
    control_.Note({ShredStep::PassDurable, job_.name, number, bytes, file.Descriptor()});
    return {};
}

ShredOutcome FileShred::Passes(std::optional<FileId>& identity, OwnerWriteFixUp& fixUp, FileVerdict& verdict,
                               const EntryInfo* seen, int& otherNames)
{
    const int dirFd = job_.Folder();
    LeasedFile file;
    std::vector<DataRange> ranges;
    OverwriteCheck check;
    std::uint64_t lastState = 0;
    // An empty file that its owner may write is opened for its lease alone:
    // nothing of it changes before the look at its folder's place ahead of
    // its rename, so it is spared the look before the open. Any other file
    // has its folder's place looked at before the open, which may give the
    // owner the write permission, and before each pass.
    const bool onlyLeased = seen != nullptr && seen->size == 0 && (seen->mode & S_IWUSR) != 0;
    for (int number = 1; number <= job_.passes; ++number) {
        if (!control_.WaitWhilePaused())
            return ShredOutcome::Stopped();
        control_.Note({ShredStep::PassBegins, job_.name, number, 0});
        if ((number > 1 || !onlyLeased) && !FolderInPlace())
            return ShredOutcome::Stopped();
        if (number == 1) {
            if (const LeasedFile::Result opened = file.Open(dirFd, job_.name, &fixUp, seen);
                opened != LeasedFile::Result::Ok)
                return {false, opened == LeasedFile::Result::InUse ? FailedStep::InUse : FailedStep::Open,
                        file.Error()};
            identity = file.Id();
            // A name given to the file since it was looked at makes its
            // content that name's too: as for a file found so, only this
            // name goes.
            if (!job_.passOnly && file.Links() > 1) {
                otherNames = static_cast<int>(file.Links()) - 1;
                // Its size stays what its other names hold: the run's record tells it.
                job_.length.store(file.Size(), std::memory_order_relaxed);
                return {};
            }
            ranges = DataRangesOf(file.Descriptor(), file.Size(), file.Allocated());
            // It has grown since it was looked at: it is written after all.
            if (onlyLeased && !ranges.empty() && !FolderInPlace())
                return ShredOutcome::Stopped();
            // Told only now, with the size known: a file not yet open has no share to tell.
            job_.length.store(file.Size(), std::memory_order_relaxed);
            job_.fileSize.store(DataBytes(ranges), std::memory_order_relaxed);
        } else if (!file.StillNamed(dirFd, job_.name)) {
            // The handle can only ever write the file it holds; but should
            // another file have been put under the name since the first
            // pass, that name is no longer this file's to shred.
            return ShredOutcome::Replaced();
        } else if (!file.StillAlone()) {
            // Another program opened it while it was held (the lease broke).
            return {false, FailedStep::InUse, 0};
        }
        if (control_.Stopping())
            return ShredOutcome::Stopped();
        job_.pass.store(number, std::memory_order_release);
        control_.Note({ShredStep::PassOpened, job_.name, number, 0, file.Descriptor()});
        // Nothing to overwrite, nothing to flush: an empty file or one that
        // is all holes is only renamed and deleted, its passes' stretches of
        // the sequence passed over, so the bytes of the files after it do
        // not depend on its holes.
        if (ranges.empty()) {
            if (file.Size() != 0)
                control_.Reserve(file.Size() * static_cast<std::uint64_t>(job_.passes - number + 1));
            job_.pass.store(job_.passes, std::memory_order_release);
            break;
        }
        lastState = control_.Reserve(file.Size());
        if (number == 1)
            check.Before(file.Descriptor(), control_.mounts, file.MountId());
        if (const ShredOutcome outcome = Pass(file, number, ranges, lastState); !outcome.ok)
            return outcome;
        check.AfterPass(file.Descriptor());
    }
    if (ranges.empty()) {
        verdict = {OverwriteVerdict::NoData, ReadBackResult::Skipped, "the file held no data"};
        return {};
    }
    verdict.overwrite = check.Verdict();
    verdict.reason = check.Reason();
    if (OldBlocksMayRemain(verdict.overwrite)) {
        oldExtents_ = check.BeforeMap().extents;
        oldDevice_ = file.Id().device;
    }
    if (job_.passOnly)
        return {};
    std::string readBackReason;
    if (!control_.verify) {
        readBackReason = N_("not read back: switched off");
    } else if (!file.Readable()) {
        readBackReason = N_("not read back: the file may be written but not read");
    } else {
        const ReadBackFinding found =
            ReadBack(file.Descriptor(), ranges, lastState, control_.buffers, control_.StopFlag(),
                     check.DirectReadReachesDevice());
        switch (found.kind) {
        case ReadBackFinding::Kind::Stopped: return ShredOutcome::Stopped();
        case ReadBackFinding::Kind::Equal: verdict.readBack = ReadBackResult::Equal; break;
        case ReadBackFinding::Kind::Skipped: readBackReason = "not read back: " + found.reason; break;
        case ReadBackFinding::Kind::Differs:
            verdict.readBack = ReadBackResult::Differs;
            readBackReason = found.reason;
            AddReason(verdict, readBackReason);
            return {false, FailedStep::Verify, found.error, 0, verdict};
        }
    }
    AddReason(verdict, readBackReason);
    return {};
}

void FileShred::ShrinkInSteps(const std::string& name, const std::optional<FileId>& identity) const
{
    const int dirFd = job_.Folder();
    // Most files are small: a look at the size spares them an open. A file
    // with another name left keeps its blocks after the delete, and shrinking
    // it would cut short the file under that other name, which was not listed
    // (with no pass made, its content is still the user's).
    struct stat before {};
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)
        || before.st_nlink > 1 || static_cast<std::uint64_t>(before.st_size) <= kShrinkStep)
        return;
    const UniqueFd fd(::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen())
        return;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return;
    if (identity && *identity != FileId{st.st_dev, st.st_ino})
        return;  // not the file that was overwritten
    for (auto size = static_cast<std::uint64_t>(st.st_size); size > kShrinkStep;) {
        size -= kShrinkStep;
        if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
            break;
    }
}

ShredOutcome FileShred::Run()
{
    const int dirFd = job_.Folder();
    const std::string& name = job_.name;
    // A file whose turn comes after a stop is not touched at all.
    if (control_.Stopping())
        return ShredOutcome::Stopped();
    // Taken back when the shred ends, unless the file went with it.
    OwnerWriteFixUp fixUp;
    std::optional<FileId> identity;
    FileVerdict verdict{OverwriteVerdict::None, ReadBackResult::Skipped, "no pass was made: cover times is 0"};
    int otherNames = 0;
    if (job_.passOnly)
        return Passes(identity, fixUp, verdict, nullptr, otherNames);
    // A path that ends in "/" names no file; an empty name would make the
    // look below tell of the folder itself.
    if (name.empty())
        return {false, FailedStep::Open, ENOENT};
    // The look made when the file was started serves, unless it found other
    // names (looked at again: some may have gone since).
    EntryInfo info = job_.seen.value_or(EntryInfo{});
    const bool found = job_.seen.has_value() || InspectAt(dirFd, name, info) == 0;
    // Something mounted on a file inside a listed folder is another file
    // system's file (a bind mount of a file kept elsewhere): like a mounted
    // folder, it is left alone.
    if (found && job_.walkedFolder && IsOtherMount(*job_.walkedFolder, info))
        return {false, FailedStep::RefusedMount, 0};

    // Links, FIFOs, sockets and devices are removed but never opened: writing
    // through them would change something outside what the user listed, and
    // opening a FIFO or a device can block or have effects of its own.
    const bool special = found && (info.kind == EntryKind::Symlink || info.kind == EntryKind::Other);
    // A file with other names (a hard-link snapshot, a backup's copy) is
    // theirs as much as this name's: only the name goes, and its content and
    // mode are left to them. Each name removed so leaves one fewer, so the
    // last of its names met in a run finds it with no other and shreds it;
    // the queue never has two names of one file in flight at once.
    bool linked = found && info.kind == EntryKind::RegularFile && info.links > 1;
    if (linked) {
        otherNames = static_cast<int>(info.links) - 1;
        job_.length.store(info.size, std::memory_order_relaxed);
    }
    if (!special && !linked && job_.passes > 0) {
        if (const ShredOutcome outcome = Passes(identity, fixUp, verdict, found ? &info : nullptr, otherNames);
            !outcome.ok)
            return outcome;
        linked = otherNames > 0;
    }
    // Held here too while the user is asked something; a stop that comes
    // meanwhile finds the passes done, so the file still goes.
    static_cast<void>(control_.WaitWhilePaused());
    if (!FolderInPlace())
        return ShredOutcome::Stopped();

    const std::string candidate = RenameToCoverName(dirFd, name, false);
    const bool renamed = candidate != name;
    // Shrinking only spreads the freeing of a large file's blocks: a file the
    // passes found small is spared the look at its size.
    const bool small = identity && job_.length.load(std::memory_order_relaxed) <= kShrinkStep;
    if (renamed && !special && !small)
        ShrinkInSteps(candidate, identity);
    if (const int error = DeleteAt(dirFd, candidate); error != 0) {
        if (renamed)
            RenameAt(dirFd, candidate, name);
        return {false, FailedStep::Delete, error};
    }
    if (linked)
        return ShredOutcome::Linked(otherNames);
    ShredOutcome gone;
    gone.verdict = std::move(verdict);
    gone.oldExtents = std::move(oldExtents_);
    gone.oldDevice = oldDevice_;
    return gone;
}

} // namespace

bool FolderPlace::StillThere() const
{
    EntryInfo now;
    return InspectAt(parent.Get(), name, now) == 0 && SameFile(now, info);
}

ShredOutcome UnexpectedOutcome(std::exception_ptr caught)
{
    int error = 0;
    try {
        std::rethrow_exception(std::move(caught));
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (const std::system_error& failure) {
        if (failure.code().category() == std::generic_category()
            || failure.code().category() == std::system_category())
            error = failure.code().value();
    } catch (...) {
    }
    return {false, FailedStep::Unexpected, error};
}

void RunFileJob(FileJob& job, RunControl& control)
{
    FileShred shred(job, control);
    job.outcome = shred.Run();
    control.Note({ShredStep::FileDone, job.name, job.pass.load(std::memory_order_relaxed), 0});
}

} // namespace vz
