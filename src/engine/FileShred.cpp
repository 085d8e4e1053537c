#include "FileShred.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
// All pass buffers of the files in flight together: with whole files of up
// to 16 MiB, at most three such files are written at once, and small files
// are not held back by large ones.
constexpr std::size_t kBufferBudget = 48u << 20;

const std::string kCoverName = "########";

// Overwritten bytes that are already on the device are of no use in the page
// cache. Dropping them as the pass goes spreads over the pass the cost that
// the delete would otherwise pay at once for a large file (evicting every
// cached page), and leaves the cache to the user's other work.
void DropCached(int fd, std::uint64_t from, std::uint64_t to)
{
    if (to > from)
        ::posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
}

// Buffers are sized in these steps, so that one kept from an earlier pass
// serves the next file of about the same size.
constexpr std::size_t kBufferStep = 64u << 10;

std::size_t BufferCapacity(std::size_t bytes)
{
    return (bytes + kBufferStep - 1) / kBufferStep * kBufferStep;
}

void Unmap(const RunControl::Buffer& buffer)
{
    if (buffer.data != nullptr)
        ::munmap(buffer.data, buffer.capacity);
}

// A pass buffer, counted against the budget for as long as it lives.
class PassBuffer {
public:
    PassBuffer(RunControl& control, std::size_t size) : control_(control)
    {
        granted_ = size != 0 && control_.TakeBuffer(size, buffer_);
    }
    ~PassBuffer()
    {
        if (granted_)
            control_.ReturnBuffer(buffer_);
    }
    PassBuffer(const PassBuffer&) = delete;
    PassBuffer& operator=(const PassBuffer&) = delete;

    bool Granted() const { return granted_; }
    std::uint8_t* Data() const { return buffer_.data; }

private:
    RunControl& control_;
    RunControl::Buffer buffer_;
    bool granted_ = false;
};

class FileShred {
public:
    FileShred(FileJob& job, RunControl& control) : job_(job), control_(control) {}

    ShredOutcome Run();

private:
    // One pass; identity is the file of the first pass, and a later pass
    // that finds another file under the name fails.
    ShredOutcome Pass(int number, std::optional<FileId>& identity);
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

ShredOutcome FileShred::Pass(int number, std::optional<FileId>& identity)
{
    const int dirFd = job_.folder.Get();
    LeasedFile file;
    if (const LeasedFile::Result opened = file.Open(dirFd, job_.name); opened != LeasedFile::Result::Ok)
        return {false, opened == LeasedFile::Result::InUse ? FailedStep::InUse : FailedStep::Open, file.Error()};
    // Each pass finds the file by its name again; should another file have
    // been put under the name since the first pass, it is not overwritten.
    if (identity && *identity != file.Id())
        return {false, FailedStep::Open, 0};
    identity = file.Id();
    if (control_.Stopping())
        return {false, FailedStep::Open, 0};

    // Told only now, with the size known: a pass not yet open has no share to tell.
    const std::uint64_t size = file.Size();
    job_.fileSize.store(size, std::memory_order_relaxed);
    job_.pass.store(number, std::memory_order_release);
    control_.Note({ShredStep::PassOpened, job_.name, number, 0});
    const std::size_t bufferSize = size <= kWholeFileLimit ? static_cast<std::size_t>(size) : kChunkSize;
    const PassBuffer buffer(control_, bufferSize);
    if (bufferSize != 0 && !buffer.Granted())
        return {false, FailedStep::Write, 0};
    if (bufferSize != 0 && buffer.Data() == nullptr)
        return {false, FailedStep::Write, ENOMEM};
    ByteGenerator generator;
    generator.SetState(control_.Reserve(size));

    std::uint64_t offset = 0;
    std::uint64_t unsynced = 0;
    std::uint64_t settled = 0;  // everything before this offset has reached the device
    while (offset < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size - offset));
        if (!Generate(generator, buffer.Data(), length))
            return {false, FailedStep::Write, 0};
        if (!file.WriteAt(offset, buffer.Data(), length))
            return {false, FailedStep::Write, file.Error()};
        offset += length;
        unsynced += length;
        Count(length);
        control_.Note({ShredStep::ChunkWritten, job_.name, number, offset});
        if (offset < size) {
            // Writeback hints only; the flush at the end is what the pass
            // relies on, so a file system that ignores them loses nothing.
            ::sync_file_range(file.Descriptor(), static_cast<off_t>(offset - length), static_cast<off_t>(length),
                              SYNC_FILE_RANGE_WRITE);
            if (offset - settled > kChunksInFlight * bufferSize) {
                const std::uint64_t until = offset - kChunksInFlight * bufferSize;
                ::sync_file_range(file.Descriptor(), static_cast<off_t>(settled), static_cast<off_t>(until - settled),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                DropCached(file.Descriptor(), settled, until);
                settled = until;
            }
            if (unsynced >= kSyncInterval) {
                if (!file.Sync())
                    return {false, FailedStep::Flush, file.Error()};
                DropCached(file.Descriptor(), settled, offset);
                unsynced = 0;
                settled = offset;
            }
            if (!control_.WaitWhileHeld() || control_.Stopping())
                return {false, FailedStep::Write, 0};
        }
    }
    if (!file.Sync())
        return {false, FailedStep::Flush, file.Error()};
    // Not for small files: each drop waits on every processor, which costs
    // more than a small file's pages are worth.
    if (size > kWholeFileLimit)
        DropCached(file.Descriptor(), settled, size);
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
        return {false, FailedStep::Open, 0};
    if (job_.passOnly) {
        std::optional<FileId> identity;
        return Pass(1, identity);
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
    if (found && job_.within && IsOtherMount(*job_.within, info))
        return {false, FailedStep::Refused, 0};
    if (found)
        ClearReadOnlyAt(dirFd, name, &info);

    // Links, FIFOs, sockets and devices are removed but never opened: writing
    // through them would change something outside what the user listed, and
    // opening a FIFO or a device can block or have effects of its own.
    const bool special = found && (info.kind == EntryKind::Symlink || info.kind == EntryKind::Other);
    std::optional<FileId> identity;
    if (!special) {
        for (int pass = 1; pass <= job_.passes; ++pass) {
            if (!control_.WaitWhileHeld())
                return {false, FailedStep::Write, 0};
            control_.Note({ShredStep::PassBegins, name, pass, 0});
            if (const ShredOutcome outcome = Pass(pass, identity); !outcome.ok)
                return outcome;
        }
    }

    const std::string candidate = RenameToCoverName(control_, dirFd, name, false);
    const bool renamed = candidate != name;
    if (renamed && !special)
        ShrinkInSteps(candidate, identity);
    if (const int error = DeleteAt(dirFd, candidate); error != 0) {
        if (renamed)
            RenameAt(dirFd, candidate, name);
        return {false, FailedStep::Delete, error};
    }
    return {};
}

} // namespace

void RunControl::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

void RunControl::Begin(bool stopped)
{
    stop_.store(stopped, std::memory_order_release);
    written.store(0, std::memory_order_relaxed);
}

void RunControl::Hold()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void RunControl::Release()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

bool RunControl::WaitWhileHeld()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !held_ || Stopping(); });
    return !Stopping();
}

bool RunControl::TakeBuffer(std::size_t bytes, Buffer& buffer)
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
        changed_.wait(lock, [&] {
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
        changed_.notify_all();
        buffer = {};
        return true;
    }
    buffer = {static_cast<std::uint8_t*>(data), capacity};
    return true;
}

void RunControl::ReturnBuffer(const Buffer& buffer)
{
    if (buffer.data == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= buffer.capacity;
        spare_.push_back(buffer);
        spareBytes_ += buffer.capacity;
    }
    changed_.notify_all();
}

void RunControl::DropSpareBuffers()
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

std::uint64_t RunControl::Reserve(std::uint64_t draws)
{
    const std::lock_guard<std::mutex> lock(sequenceMutex_);
    const std::uint64_t start = sequence_.State();
    sequence_.Skip(draws);
    return start;
}

void RunFileJob(FileJob& job, RunControl& control)
{
    FileShred shred(job, control);
    job.outcome = shred.Run();
    control.Note({ShredStep::FileDone, job.name, job.pass.load(std::memory_order_relaxed), 0});
}

std::string CoverName(int dirFd, bool forFolder)
{
    const auto taken = [&](const std::string& name) {
        struct stat st {};
        return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) == forFolder;
    };
    std::string candidate = kCoverName;
    for (int counter = 1; taken(candidate); ++counter)
        candidate = kCoverName + std::to_string(counter);
    return candidate;
}

std::string RenameToCoverName(RunControl& control, int dirFd, const std::string& name, bool forFolder)
{
    const std::lock_guard<std::mutex> lock(control.CoverNames());
    std::string candidate = CoverName(dirFd, forFolder);
    return RenameAt(dirFd, name, candidate) == 0 ? candidate : name;
}

} // namespace vz
