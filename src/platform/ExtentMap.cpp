// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExtentMap.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/MountTable.h"

namespace vz {

namespace {

// Extents asked for per call: a file with more is read page by page, so the
// buffer stays a few KiB whatever the file.
constexpr std::uint32_t kExtentsPerCall = 128;

bool KeepsNoMap(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS;
}

void Append(std::vector<Extent>& extents, const Extent& next)
{
    if (!extents.empty()) {
        Extent& last = extents.back();
        const std::uint32_t sameFlags = ~kExtentLast;
        if (last.logical + last.length == next.logical && last.physical + last.length == next.physical &&
            (last.flags & sameFlags) == (next.flags & sameFlags) && HoldsPlacedData(last) == HoldsPlacedData(next)) {
            last.length += next.length;
            last.flags |= next.flags;
            return;
        }
    }
    extents.push_back(next);
}

} // namespace

ExtentMap ExtentMap::Read(int fd, bool settle)
{
    ExtentMap map;
    // Bytes for the request and its answers; aligned for the structures.
    std::vector<std::uint64_t> buffer((sizeof(fiemap) + kExtentsPerCall * sizeof(fiemap_extent)) /
                                          sizeof(std::uint64_t) + 1);
    std::uint64_t start = 0;
    bool first = true;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        auto* request = reinterpret_cast<fiemap*>(buffer.data());
        request->fm_start = start;
        request->fm_length = FIEMAP_MAX_OFFSET - start;
        request->fm_flags = settle && first ? FIEMAP_FLAG_SYNC : 0;
        request->fm_extent_count = kExtentsPerCall;
        if (::ioctl(fd, FS_IOC_FIEMAP, request) != 0) {
            if (errno == EINTR)
                continue;
            map.error = errno;
            map.state = KeepsNoMap(errno) ? State::NoMap : State::Failed;
            map.extents.clear();
            return map;
        }
        first = false;
        map.state = State::Mapped;
        const std::uint32_t count = std::min(request->fm_mapped_extents, kExtentsPerCall);
        if (count == 0)
            return map;
        for (std::uint32_t i = 0; i < count; ++i) {
            const fiemap_extent& got = request->fm_extents[i];
            Append(map.extents, Extent{got.fe_logical, got.fe_physical, got.fe_length, got.fe_flags});
        }
        const fiemap_extent& last = request->fm_extents[count - 1];
        const std::uint64_t next = last.fe_logical + last.fe_length;
        // A map that does not move on would be asked for the same page forever.
        if ((last.fe_flags & kExtentLast) || count < kExtentsPerCall || next <= start)
            return map;
        start = next;
    }
}

std::uint32_t ExtentMap::Flags() const
{
    std::uint32_t flags = 0;
    for (const Extent& extent : extents)
        flags |= extent.flags;
    return flags;
}

bool HoldsPlacedData(const Extent& extent)
{
    return (extent.flags & (kExtentWithoutPlace | kExtentUnwritten)) == 0;
}

bool DataStayedInPlace(const ExtentMap& before, const ExtentMap& after, std::uint64_t size)
{
    const std::vector<Extent>& now = after.extents;
    for (const Extent& old : before.extents) {
        // Preallocated space counts: it reads as zeros, but the blocks may
        // still hold what was written there before (a zero-range call only
        // marks them). Space beyond the file's size is no part of it.
        if ((old.flags & kExtentWithoutPlace) != 0 || old.logical >= size)
            continue;
        std::uint64_t at = old.logical;
        const std::uint64_t end = std::min(size, old.logical + old.length);
        while (at < end) {
            // The extent of after that holds byte `at`: the last one starting at or before it.
            auto next = std::upper_bound(now.begin(), now.end(), at,
                                         [](std::uint64_t offset, const Extent& e) { return offset < e.logical; });
            if (next == now.begin())
                return false;
            const Extent& here = *std::prev(next);
            // Still unwritten: no pass reached those blocks.
            if (at >= here.logical + here.length || (here.flags & (kExtentWithoutPlace | kExtentUnwritten)) != 0)
                return false;
            if (here.physical + (at - here.logical) != old.physical + (at - old.logical))
                return false;
            at = std::min(end, here.logical + here.length);
        }
    }
    return true;
}

unsigned FileAttributes(int fd)
{
    // The kernel reads and writes an int here, whatever the request's type says.
    int attributes = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &attributes) != 0)
        return 0;
    return static_cast<unsigned>(attributes);
}

namespace {

// The mount that holds fd; an empty one when the table does not tell.
Mount MountOf(int fd)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return {};
    return MountWithId(sx.stx_mnt_id).ValueOr(Mount{});
}

} // namespace

std::string MountOptionsOf(int fd)
{
    return MountOf(fd).superOptions;
}

std::string MountSourceOf(int fd)
{
    return MountOf(fd).source;
}

std::string MountOptionValue(const std::string& options, const std::string& name)
{
    // Values are escaped as the fields are, commas included, so a plain
    // split on commas keeps each option whole.
    const std::string key = name + "=";
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t comma = options.find(',', start);
        const std::size_t end = comma == std::string::npos ? options.size() : comma;
        if (options.compare(start, key.size(), key) == 0)
            return UnescapedMountField(options.substr(start + key.size(), end - start - key.size()));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return {};
}

bool HasMountOption(const std::string& options, const std::string& option)
{
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t comma = options.find(',', start);
        const std::size_t end = comma == std::string::npos ? options.size() : comma;
        if (options.compare(start, end - start, option) == 0)
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

} // namespace vz
