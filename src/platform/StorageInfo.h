// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where an open file's or folder's data lives, as far as the system tells:
// the file system type, the file's own attributes and map, and whether the
// device behind it spins. Overwriting a file in place destroys its old
// content only where the file system writes new data over the old blocks and
// the device stores a block where it is told to; on a copy-on-write or
// log-structured file system, on an overlay or a network share, or on flash
// behind a translation layer, the old copies can stay. Nothing here guesses:
// what cannot be told is reported as unknown.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/FileSystems.h"

namespace vz {

// What fstatfs, fstat and (for a regular file open for reading) its
// attributes and extent map say of one handle.
struct StorageFacts {
    unsigned long fileSystemType = 0;  // statfs f_type
    dev_t device = 0;                  // st_dev
    std::string mountOptions;          // the file system's own options (mountinfo), "" when unknown
    unsigned attributes = 0;           // FS_IOC_GETFLAGS, 0 when not told
    bool sharedExtents = false;        // some of its blocks belong to another file or a snapshot too
    bool inlineData = false;           // its data is kept inside the file system's own records
    bool dataJournal = false;          // ext4 journals all data: by a mount option or its superblock's default
};

struct StoragePlace {
    // What an overwrite reaches there (the table of file systems).
    using Layout = OverwriteLayout;
    Layout layout = Layout::Unknown;
    std::string fileSystem;          // "btrfs", "ext4", ... ("" when unknown)
    std::optional<bool> rotational;  // from sysfs; nullopt when no block device tells
    // A file's own data goes through the journal while the mount journals
    // only metadata: its attribute j, or its data kept inside its inode.
    bool journalAttribute = false;
    bool inlineData = false;
    bool sharedExtents = false;
};

// How a file system of this statfs type treats an overwrite, and its name;
// Unknown and "" for a type not known here.
std::pair<StoragePlace::Layout, std::string> LayoutOfType(unsigned long fileSystemType);

class StorageInfo {
public:
    using FactsOf = std::function<std::optional<StorageFacts>(int fd)>;

    // sysfsRoot: where sysfs is mounted ("/sys"), empty to ask no drive;
    // facts: how a handle is looked at (empty: the real system, SystemFacts).
    explicit StorageInfo(std::string sysfsRoot = "/sys", FactsOf facts = {});

    // Where the data behind fd lives (a file open for reading, or an O_PATH
    // handle of a folder or file); Unknown with no rotational answer when
    // the handle cannot be looked at.
    StoragePlace PlaceOf(int fd) const;

    // Why overwriting may not reach the old copies of fd's data, in words
    // for the user; nullopt when nothing was detected that says so.
    std::optional<std::string> OverwriteCaveat(int fd) const;

    // The real look at a handle: fstatfs, fstat, the mount's options and,
    // where fd is open for I/O, the file's attributes and map.
    static std::optional<StorageFacts> SystemFacts(int fd);

private:
    std::optional<bool> Rotational(dev_t device) const;

    std::string sysfsRoot_;
    FactsOf facts_;
};

// The words for a place, or nullopt when it keeps data where it was or
// nothing is known.
std::optional<std::string> OverwriteCaveatFor(const StoragePlace& place);

} // namespace vz
