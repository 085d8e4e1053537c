// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/ReadBack.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

class Reader {
public:
    explicit Reader(int fd) : fd_(fd)
    {
        const int flags = ::fcntl(fd_, F_GETFL);
        direct_ = flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
        if (!direct_)
            DropCache();
    }

    // Reads length bytes at offset (aligned) into out, which has room for
    // RoundUp(length). The bytes read, or -1 with errno set.
    long long Read(std::uint64_t offset, std::uint8_t* out, std::uint64_t length)
    {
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
                DropCache();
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
    void DropCache() { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED); }

    int fd_;
    bool direct_ = false;
};

} // namespace

ReadBackFinding ReadBack(int fd, const std::vector<DataRange>& ranges, std::uint64_t state, PassBufferPool& pool,
                         const std::atomic<bool>& stop)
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

    Reader reader(fd);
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
            const long long got = reader.Read(offset, read, length);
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
