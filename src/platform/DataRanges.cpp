// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataRanges.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ExtentMap.h"

namespace vz {

namespace {

// Adds every extent of the file's map inside its size to ranges, whatever
// its kind: preallocated space that reads as zeros (unwritten, or zeroed by
// a zero-range call) may still hold the file's old bytes on the device, and
// SEEK_DATA calls it a hole. Ranges come out sorted, overlaps joined.
void AddMappedExtents(int fd, std::uint64_t size, std::vector<DataRange>& ranges)
{
    const ExtentMap map = ExtentMap::Read(fd, false);
    if (map.state != ExtentMap::State::Mapped)
        return;
    for (const Extent& extent : map.extents) {
        if (extent.logical >= size)
            break;
        ranges.push_back({extent.logical, std::min(extent.length, size - extent.logical)});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const DataRange& a, const DataRange& b) { return a.offset < b.offset; });
    std::vector<DataRange> joined;
    for (const DataRange& range : ranges) {
        if (!joined.empty() && range.offset <= joined.back().offset + joined.back().length) {
            DataRange& last = joined.back();
            last.length = std::max(last.offset + last.length, range.offset + range.length) - last.offset;
        } else {
            joined.push_back(range);
        }
    }
    ranges = std::move(joined);
}

} // namespace

std::vector<DataRange> DataRangesOf(int fd, std::uint64_t size, std::uint64_t allocated)
{
    if (size == 0)
        return {};
    const std::vector<DataRange> whole{{0, size}};
    if (allocated >= size)
        return whole;
    std::vector<DataRange> ranges;
    std::uint64_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            // ENXIO: no data from here to the end. Any other answer: the
            // file system cannot tell, and nothing may be left out.
            if (errno != ENXIO)
                return whole;
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0)
            return whole;
        const auto from = static_cast<std::uint64_t>(data);
        const std::uint64_t to = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
        if (from >= size || to <= from)
            break;
        ranges.push_back({from, to - from});
        at = to;
    }
    AddMappedExtents(fd, size, ranges);
    return ranges;
}

std::uint64_t DataBytes(const std::vector<DataRange>& ranges)
{
    std::uint64_t bytes = 0;
    for (const DataRange& range : ranges)
        bytes += range.length;
    return bytes;
}

} // namespace vz
