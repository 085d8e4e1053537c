// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileShred.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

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
// How much is generated between two looks at the stop flag.
constexpr std::size_t kStopSlice = 64u << 10;

// Overwritten bytes that are already on the device are of no use in the page
// cache. Dropping them as the pass goes spreads over the pass the cost that
// the delete would otherwise pay at once for a large file (evicting every
// cached page), and leaves the cache to the user's other work.
void DropCached(int fd, std::uint64_t from, std::uint64_t to)
{
    if (to > from)
        ::posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
}

class FileShred {
public:
    FileShred(FileJob& job, RunControl& control) : job_(job), control_(control) {}

    ShredOutcome Run();

private:
    // One pass; identity is the file of the first pass, and a later pass
    // that finds another file under the name fails.
    ShredOutcome Pass(int number, std::optional<FileId>& identity, OwnerWriteFixUp& fixUp);
    // False once the folder being walked has left the place the walk found
    // it in: nothing more of the file is touched then.
    bool FolderInPlace() const { return !job_.place || job_.place->StillThere(); }
    bool Generate(ByteGenerator& generator, std::uint8_t* out, std::size_t length) const;
    void ShrinkInSteps(const std::string& name, const std::optional<FileId>& identity) const;
    // The bytes just written count for the file and for the entry.
    void Count(std::uint64_t bytes) const
    {
        job_.fileWritten.fetch_add(bytes, std::memory_order_relaxed);
        control_.written.fetch_add(bytes, std::memory_order_relaxed);
    }

    FileJob& job_;
    RunControl& control_;
};

bool FileShred::Generate(ByteGenerator& generator, std::uint8_t* out, std::size_t length) const
{
    while (length != 0) {
        const std::size_t slice = std::min(length, kStopSlice);
        generator.Fill(out, slice);
        out += slice;
        length -= slice;
        if (control_.Stopping())
            return false;
    }
    return true;
}

ShredOutcome FileShred::Pass(int number, std::optional<FileId>& identity, OwnerWriteFixUp& fixUp)
{
    const int dirFd = job_.folder.Get();
    LeasedFile file;
    if (const LeasedFile::Result opened = file.Open(dirFd, job_.name, &fixUp); opened != LeasedFile::Result::Ok)
        return {false, opened == LeasedFile::Result::InUse ? FailedStep::InUse : FailedStep::Open, file.Error()};
    // Each pass finds the file by its name again; should another file have
    // been put under the name since the first pass, it is not overwritten.
    if (identity && *identity != file.Id())
        return ShredOutcome::Replaced();
    identity = file.Id();
    if (control_.Stopping())
        return ShredOutcome::Stopped();

    // Told only now, with the size known: a pass not yet open has no share to tell.
    const std::uint64_t size = file.Size();
    job_.fileSize.store(size, std::memory_order_relaxed);
    job_.pass.store(number, std::memory_order_release);
    control_.Note({ShredStep::PassOpened, job_.name, number, 0});
    const std::size_t bufferSize = size <= kWholeFileLimit ? static_cast<std::size_t>(size) : kChunkSize;
    const PassBuffer buffer(control_.buffers, bufferSize);
    if (bufferSize != 0 && !buffer.Granted())
        return ShredOutcome::Stopped();
    if (bufferSize != 0 && buffer.Data() == nullptr)
        return {false, FailedStep::Write, ENOMEM};
    ByteGenerator generator;
    generator.SetState(control_.Reserve(size));

    std::uint64_t offset = 0;
    std::uint64_t unsynced = 0;
    // The pages before this offset were handed to the device and waited for,
    // and dropped from the page cache.
    std::uint64_t writtenBackUpTo = 0;
    while (offset < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size - offset));
        if (!Generate(generator, buffer.Data(), length))
            return ShredOutcome::Stopped();
        if (!file.WriteAt(offset, buffer.Data(), length))
            return {false, FailedStep::Write, file.Error()};
        offset += length;
        unsynced += length;
        Count(length);
        control_.Note({ShredStep::ChunkWritten, job_.name, number, offset});
        if (offset < size) {
            // The chunk's writeback starts at once; the call does not wait.
            ::sync_file_range(file.Descriptor(), static_cast<off_t>(offset - length), static_cast<off_t>(length),
                              SYNC_FILE_RANGE_WRITE);
            // Then a wait for all but the last few chunks. Its result is
            // not looked at: a write error that this waiting call reports
            // is taken by it, and the flushes after it need not report it
            // again, so such an error can go unseen by the pass.
            if (offset - writtenBackUpTo > kChunksInFlight * bufferSize) {
                const std::uint64_t until = offset - kChunksInFlight * bufferSize;
                ::sync_file_range(file.Descriptor(), static_cast<off_t>(writtenBackUpTo),
                                  static_cast<off_t>(until - writtenBackUpTo),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                DropCached(file.Descriptor(), writtenBackUpTo, until);
                writtenBackUpTo = until;
            }
            if (unsynced >= kSyncInterval) {
                if (!file.Sync())
                    return {false, FailedStep::Flush, file.Error()};
                DropCached(file.Descriptor(), writtenBackUpTo, offset);
                unsynced = 0;
                writtenBackUpTo = offset;
            }
            if (!control_.WaitWhilePaused() || control_.Stopping())
                return ShredOutcome::Stopped();
        }
    }
    // The flush the next pass, the rename and the delete wait for: an error
    // it reports fails the pass (one that the range sync above took is not
    // reported again).
    if (!file.Sync())
        return {false, FailedStep::Flush, file.Error()};
    // Not for small files: each drop waits on every processor, which costs
    // more than a small file's pages are worth.
    if (size > kWholeFileLimit)
        DropCached(file.Descriptor(), writtenBackUpTo, size);
    file.Close();
    return {};
}

void FileShred::ShrinkInSteps(const std::string& name, const std::optional<FileId>& identity) const
{
    const int dirFd = job_.folder.Get();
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
    const int dirFd = job_.folder.Get();
    const std::string& name = job_.name;
    // A file whose turn comes after a stop is not touched at all.
    if (control_.Stopping())
        return ShredOutcome::Stopped();
    // Taken back when the shred ends, unless the file went with it.
    OwnerWriteFixUp fixUp;
    if (job_.passOnly) {
        std::optional<FileId> identity;
        return Pass(1, identity, fixUp);
    }
    // A path that ends in "/" names no file; an empty name would make the
    // look below tell of the folder itself.
    if (name.empty())
        return {false, FailedStep::Open, ENOENT};
    EntryInfo info;
    const bool found = InspectAt(dirFd, name, info) == 0;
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
    const bool linked = found && info.kind == EntryKind::RegularFile && info.links > 1;
    std::optional<FileId> identity;
    if (!special && !linked) {
        for (int pass = 1; pass <= job_.passes; ++pass) {
            if (!control_.WaitWhilePaused())
                return ShredOutcome::Stopped();
            control_.Note({ShredStep::PassBegins, name, pass, 0});
            if (!FolderInPlace())
                return ShredOutcome::Stopped();
            if (const ShredOutcome outcome = Pass(pass, identity, fixUp); !outcome.ok)
                return outcome;
        }
    }
    if (!FolderInPlace())
        return ShredOutcome::Stopped();

    const std::string candidate = control_.coverNames.RenameToCoverName(dirFd, name, false);
    const bool renamed = candidate != name;
    if (renamed && !special)
        ShrinkInSteps(candidate, identity);
    if (const int error = DeleteAt(dirFd, candidate); error != 0) {
        if (renamed)
            RenameAt(dirFd, candidate, name);
        return {false, FailedStep::Delete, error};
    }
    return linked ? ShredOutcome::Linked(static_cast<int>(info.links) - 1) : ShredOutcome{};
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
