// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file systems known here, by the type statfs tells (f_type), with what
// an overwrite reaches on each and what a free-space fill cannot reach. The
// one table of them: the warning before a run, the verdict of a file and the
// free-space wipe all read it.

namespace vz {

// Where an overwrite of a file's blocks goes.
enum class OverwriteLayout {
    Unknown,         // no claim either way (tmpfs, FUSE, FAT, ...)
    InPlace,         // writes land over the old blocks (ext2/3/4, XFS, a Btrfs file marked nodatacow)
    CopyOnWrite,     // Btrfs, ZFS, bcachefs
    LogStructured,   // F2FS, NILFS
    DataJournalled,  // ext3/ext4 mounted data=journal: every block is written twice
    Overlay,         // a write goes to the upper layer; the lower one keeps the original
    Network,         // the server decides where the bytes go
};

// What a fill of the free space cannot reach there, besides the blocks kept
// for root (which statfs tells of every file system).
enum class FillLimit {
    None,
    MemoryBacked,   // files live in memory and swap: no disk to clean, and filling it fills the memory
    OwnReserve,     // ext4: a few blocks of its own and its journal
    HeldBySnapshots,  // Btrfs, ZFS: blocks that snapshots or copies hold are not free
};

struct FileSystemKind {
    unsigned long magic;    // statfs f_type
    const char* typeName;   // as the kernel's mount table names it: "ext4", "btrfs", "vfat"
    const char* name;       // as a sentence for the user names it: "ext4", "Btrfs", "XFS"
    OverwriteLayout layout;
    FillLimit fill;
};

// The file system of this statfs type, or nullptr when it is not known here.
const FileSystemKind* FileSystemOfType(unsigned long magic);

} // namespace vz
