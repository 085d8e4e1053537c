// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataRanges.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vz {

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
        if (data < 0)
            // ENXIO: no data from here to the end. Any other answer: the
            // file system cannot tell, and nothing may be left out.
            return errno == ENXIO ? ranges : whole;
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
