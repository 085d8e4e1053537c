// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a file's data lies on its device, as the file system itself tells
// (FS_IOC_FIEMAP on an open descriptor), and the file's own facts that decide
// whether an overwrite stays where it is written: its attributes and its
// file system's kind and mount options. Nothing here guesses: a file system
// that keeps no map says so, distinctly from one whose map could not be read.

#include <linux/fiemap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// The extent flags (FIEMAP_EXTENT_*) the checks read, named once.
inline constexpr std::uint32_t kExtentLast = FIEMAP_EXTENT_LAST;
// Preallocated, never written: it reads as zeros and holds no old bytes.
inline constexpr std::uint32_t kExtentUnwritten = FIEMAP_EXTENT_UNWRITTEN;
// Its blocks belong to another file or a snapshot too.
inline constexpr std::uint32_t kExtentShared = FIEMAP_EXTENT_SHARED;
// Its data is kept inside the file system's own records (the inode, the metadata).
inline constexpr std::uint32_t kExtentInline = FIEMAP_EXTENT_DATA_INLINE;
// Stored compressed or encrypted: the bytes on the device are not the file's.
inline constexpr std::uint32_t kExtentEncoded = FIEMAP_EXTENT_ENCODED | FIEMAP_EXTENT_DATA_ENCRYPTED;
// The file system does not tell where it lies (not yet placed, or packed with others).
inline constexpr std::uint32_t kExtentPlaceUntold =
    FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_TAIL;
// Data without a place of its own on the device that a pass could be seen to reach.
inline constexpr std::uint32_t kExtentWithoutPlace = kExtentPlaceUntold | kExtentInline;

// One stretch of the file: bytes [logical, logical + length) of the file lie
// at [physical, physical + length) of the file system's address space.
struct Extent {
    std::uint64_t logical = 0;
    std::uint64_t physical = 0;
    std::uint64_t length = 0;
    std::uint32_t flags = 0;  // FIEMAP_EXTENT_* (see the names above)
    bool operator==(const Extent&) const = default;
};

class ExtentMap {
public:
    enum class State {
        Mapped,  // the file system told where every extent lies
        NoMap,   // it keeps no map to tell (tmpfs, FUSE, network file systems)
        Failed,  // it has a map, but reading it failed (error says why)
    };

    // Reads fd's whole map, page by page. settle: write the file's dirty
    // pages out first, so that delayed allocation has a place to tell.
    static ExtentMap Read(int fd, bool settle);

    State state = State::NoMap;
    int error = 0;
    // In logical order, neighbours that continue each other on the device
    // with the same flags merged into one.
    std::vector<Extent> extents;

    // The flags of all extents together.
    std::uint32_t Flags() const;
};

// An extent that holds the file's own bytes somewhere a pass can reach:
// neither preallocated space never written (it reads as zeros) nor data
// without a place of its own (inline, unknown, delayed).
bool HoldsPlacedData(const Extent& extent);

// Whether every byte of the first size bytes that before's extents with a
// place held (preallocated ones included: they may hold old bytes) sits in
// after at the very same place, written. Ranges that were holes before do
// not count: a pass that fills a hole leaves no old bytes anywhere.
bool DataStayedInPlace(const ExtentMap& before, const ExtentMap& after, std::uint64_t size = UINT64_MAX);

// The file's attributes (FS_IOC_GETFLAGS: FS_NOCOW_FL, FS_JOURNAL_DATA_FL,
// ...), 0 when the file system has none or fd is not open for I/O.
unsigned FileAttributes(int fd);

// The options of the mount fd lies on as the file system itself states them
// ("rw,data=journal"), from /proc/self/mountinfo; "" when unknown.
std::string MountOptionsOf(int fd);

// The source of the mount fd lies on ("/dev/sda1", a folder for bindfs and
// the like), unescaped; "" when unknown.
std::string MountSourceOf(int fd);

// The value of option name ("upperdir" of "rw,upperdir=/a,workdir=/b"),
// unescaped; "" when the options hold none.
std::string MountOptionValue(const std::string& options, const std::string& name);

// Whether the comma-separated options hold option exactly.
bool HasMountOption(const std::string& options, const std::string& option);

} // namespace vz
