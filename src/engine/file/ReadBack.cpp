// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/ReadBack.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/file/ByteGenerator.h"

namespace vz {

namespace {

// Direct reads want offsets, lengths and memory aligned to the device's
// block; pages are aligned to any block size in use, and the pass buffers
// are whole pages.
constexpr std::uint64_t kAlign = 4096;
constexpr std::uint64_t kChunk = 4u << 20;

std::uint64_t RoundUp(std::uint64_t bytes)
{
    return (bytes + kAlign - 1) / kAlign * kAlign;
}

// Whether any page of [offset, offset + length) of fd is in the page cache;
// nullopt when that cannot be told.
std::optional<bool> AnyPageCached(int fd, std::uint64_t offset, std::uint64_t length)
{
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t from = offset / page * page;
    const std::uint64_t span = (offset + length + page - 1) / page * page - from;
    void* mapped = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
    if (mapped == MAP_FAILED)
        return std::nullopt;
    std::vector<unsigned char> resident(span / page);
    const bool told = ::mincore(mapped, span, resident.data()) == 0;
    ::munmap(mapped, span);
    if (!told)
        return std::nullopt;
    return std::any_of(resident.begin(), resident.end(), [](unsigned char flags) { return (flags & 1) != 0; });
}

class Reader {
public:
    // directReachesDevice: the file system is known to serve a direct read
    // of this file from the device. Elsewhere a direct read may come from the
    // page cache (a file system that journals the file's data, or one that
    // takes the flag and ignores it), so the file's cached pages are dropped
    // before each read and the read is made only once none is left.
    Reader(int fd, bool directReachesDevice) : fd_(fd)
    {
        if (!directReachesDevice)
            return;
        const int flags = ::fcntl(fd_, F_GETFL);
        direct_ = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
    }

    // Reads length bytes at offset (aligned) into out, which has room for
    // RoundUp(length). The bytes read, or -1 with errno set. Sets
    // *fromMemory, and reads nothing, when the pages could not be shown to
    // have left the cache: to true when they are still there, to nullopt
    // when that cannot be told.
    long long Read(std::uint64_t offset, std::uint8_t* out, std::uint64_t length, std::optional<bool>* fromMemory)
    {
        if (!direct_ && (*fromMemory = DropAndConfirm(offset, length)) != false)
            return 0;
        std::uint64_t got = 0;
        while (got < length) {
            const std::uint64_t want = direct_ ? RoundUp(length - got) : length - got;
            const ssize_t n = ::pread(fd_, out + got, want, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EINVAL && direct_) {
                // The file system took the flag but not this read: read
                // through the cache, emptied first.
                direct_ = false;
                const int flags = ::fcntl(fd_, F_GETFL);
                if (flags >= 0)
                    ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
                if ((*fromMemory = DropAndConfirm(offset + got, length - got)) != false)
                    return 0;
                continue;
            }
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += static_cast<std::uint64_t>(n);
            if (direct_ && got % kAlign != 0)
                break;  // the end of the file
        }
        return static_cast<long long>(std::min(got, length));
    }

private:
    // The pass was flushed before the read-back, so its pages are clean and
    // a drop frees them, unless the file system still holds them (a data
    // journal that has not yet written them to their place). Whether any
    // page is still cached after the drop.
    std::optional<bool> DropAndConfirm(std::uint64_t offset, std::uint64_t length) const
    {
        ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
        return AnyPageCached(fd_, offset, length);
    }

    int fd_;
    bool direct_ = false;
};

} // namespace

ReadBackFinding ReadBack(int fd, const std::vector<DataRange>& ranges, std::uint64_t state, PassBufferPool& pool,
                         const std::atomic<bool>& stop, bool directReachesDevice)
{
    std::uint64_t largest = 0;
    for (const DataRange& range : ranges)
        largest = std::max(largest, range.length);
    if (largest == 0)
        return {ReadBackFinding::Kind::Skipped, 0, "the file held no data"};
    const std::uint64_t chunk = RoundUp(std::min(largest, kChunk));
    // The bytes expected and the bytes read, side by side in one buffer: a
    // file waits for one buffer at a time, so two could never deadlock.
    const PassBuffer buffer(pool, static_cast<std::size_t>(2 * chunk));
    if (!buffer.Granted())
        return {ReadBackFinding::Kind::Stopped, 0, {}};
    if (buffer.Data() == nullptr)
        return {ReadBackFinding::Kind::Skipped, 0, "no memory was left to read the file back"};
    std::uint8_t* expected = buffer.Data();
    std::uint8_t* read = buffer.Data() + chunk;

    Reader reader(fd, directReachesDevice);
    ByteGenerator generator;
    for (const DataRange& range : ranges) {
        generator.SetState(state);
        generator.Skip(range.offset);
        for (std::uint64_t done = 0; done < range.length;) {
            if (stop.load(std::memory_order_acquire))
                return {ReadBackFinding::Kind::Stopped, 0, {}};
            const std::uint64_t length = std::min(chunk, range.length - done);
            const std::uint64_t offset = range.offset + done;
            generator.Fill(expected, static_cast<std::size_t>(length));
            std::optional<bool> fromMemory = false;
            const long long got = reader.Read(offset, read, length, &fromMemory);
            if (fromMemory == true)
                return {ReadBackFinding::Kind::Skipped, 0,
                        "the file system still held the last pass in memory (its journal had not yet written it to "
                        "its place), so it could not be read from the disk"};
            if (!fromMemory)
                return {ReadBackFinding::Kind::Skipped, 0,
                        "whether the last pass had left memory could not be told, so it could not be shown to be read "
                        "from the disk"};
            if (got < 0) {
                const int error = errno;
                return {ReadBackFinding::Kind::Differs, error, "the last pass could not be read back from the disk"};
            }
            if (static_cast<std::uint64_t>(got) < length || std::memcmp(expected, read, length) != 0)
                return {ReadBackFinding::Kind::Differs, 0,
                        "the disk gave back other bytes than the last pass wrote"};
            done += length;
        }
    }
    return {ReadBackFinding::Kind::Equal, 0, {}};
}

} // namespace vz
