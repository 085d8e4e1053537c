// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace vz {

// A stretch of a file that holds data, in bytes.
struct DataRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const DataRange&) const = default;
};

// The stretches of the open file fd (size bytes long) that hold data, in
// order: the holes of a sparse file hold no old bytes, and writing them
// would only take space the file system may not have. Where the file system
// cannot tell holes from data, the whole file is one stretch. Preallocated
// extents count as data: they may hold old bytes that merely read as zeros.
// allocated is
// what the file system has given the file (st_blocks * 512): a file with at
// least as much allocated as its size is taken whole without asking, which
// at worst writes a hole too.
std::vector<DataRange> DataRangesOf(int fd, std::uint64_t size, std::uint64_t allocated);

// The bytes of ranges together.
std::uint64_t DataBytes(const std::vector<DataRange>& ranges);

} // namespace vz
