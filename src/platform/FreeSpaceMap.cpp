// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FreeSpaceMap.h"

#include <linux/fsmap.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace vz {

namespace {

// Records asked for per call: a map with more is read page by page.
constexpr unsigned kRecordsPerCall = 128;

} // namespace

std::optional<std::uint64_t> FreeBytesByMap(int fd)
{
    // Bytes for the header and its records, aligned for the structures.
    std::vector<std::uint64_t> buffer((sizeof(fsmap_head) + kRecordsPerCall * sizeof(fsmap)) /
                                          sizeof(std::uint64_t) + 1);
    auto* head = reinterpret_cast<fsmap_head*>(buffer.data());
    head->fmh_count = kRecordsPerCall;
    // From the start of every device to the end of every device.
    fsmap& high = head->fmh_keys[1];
    high.fmr_device = UINT_MAX;
    high.fmr_flags = UINT_MAX;
    high.fmr_physical = ULLONG_MAX;
    high.fmr_owner = ULLONG_MAX;
    high.fmr_offset = ULLONG_MAX;
    std::uint64_t free = 0;
    for (;;) {
        if (::ioctl(fd, FS_IOC_GETFSMAP, head) != 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (head->fmh_entries == 0)
            return free;
        for (unsigned i = 0; i < head->fmh_entries; ++i) {
            const fsmap& record = head->fmh_recs[i];
            if (record.fmr_owner == FMR_OWN_FREE)
                free += record.fmr_length;
        }
        const fsmap& last = head->fmh_recs[head->fmh_entries - 1];
        if (last.fmr_flags & FMR_OF_LAST)
            return free;
        // The next call starts where this one left off.
        head->fmh_keys[0] = last;
    }
}

} // namespace vz
