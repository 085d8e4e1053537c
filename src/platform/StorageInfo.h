// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a path's data lives, as far as the system tells: the file system
// type and whether the device behind it spins. Overwriting a file in place
// destroys its old content only where the file system writes new data over
// the old blocks and the device stores a block where it is told to; on a
// copy-on-write or log-structured file system, or on flash behind a
// translation layer, the old copies can stay. Nothing here guesses: what
// cannot be told is reported as unknown.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace vz {

// What statfs and stat say of a path (the link itself, never what it points to).
struct PathFacts {
    unsigned long fileSystemType = 0;  // statfs f_type
    dev_t device = 0;                  // st_dev
    std::string mountOptions;          // the file system's own options (mountinfo), "" when unknown
};

struct StoragePlace {
    enum class Layout {
        Unknown,         // no claim either way (tmpfs, overlay, network, FUSE, ...)
        InPlace,         // writes land over the old blocks (ext2/3/4, XFS, ...)
        CopyOnWrite,     // Btrfs, ZFS, bcachefs
        LogStructured,   // F2FS, NILFS
        DataJournalled,  // ext3/ext4 mounted data=journal: every block is written twice
    };
    Layout layout = Layout::Unknown;
    std::string fileSystem;                  // "btrfs", "ext4", ... ("" when unknown)
    std::optional<bool> rotational;          // from sysfs; nullopt when no block device tells
};

class StorageInfo {
public:
    using FactsOf = std::function<std::optional<PathFacts>(const std::string& path)>;

    // sysfsRoot: where sysfs is mounted ("/sys"); facts: how a path is looked
    // at (empty: statfs and stat of the path itself, without following a link).
    explicit StorageInfo(std::string sysfsRoot = "/sys", FactsOf facts = {});

    // Where path's data lives; Unknown with no rotational answer when the
    // path cannot be looked at.
    StoragePlace PlaceOf(const std::string& path) const;

    // Why overwriting may not reach the old copies of path's data, in words
    // for the user; nullopt when nothing was detected that says so.
    std::optional<std::string> OverwriteCaveat(const std::string& path) const;

    // The real look at a path: statfs, stat and the mount's options.
    static std::optional<PathFacts> SystemFacts(const std::string& path);

private:
    std::optional<bool> Rotational(dev_t device) const;

    std::string sysfsRoot_;
    FactsOf facts_;
};

// The words for a place, or nullopt when it keeps data where it was or
// nothing is known.
std::optional<std::string> OverwriteCaveatFor(const StoragePlace& place);

} // namespace vz
