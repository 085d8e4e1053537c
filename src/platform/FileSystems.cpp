// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystems.h"

#include <linux/magic.h>

namespace vz {

namespace {

// Not in every kernel's headers: these file systems live outside the tree
// or came late.
constexpr unsigned long kZfsMagic = 0x2FC12FC1;
constexpr unsigned long kBcachefsMagic = 0xCA451A4E;
constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kNtfs3Magic = 0x7366746E;
constexpr unsigned long kFuseMagic = 0x65735546;
// Three SMB client types get their own rows with different mount-table names, but all three show
// the user the one name SMB.
constexpr unsigned long kSmbMagic = 0x517B;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kCephMagic = 0x00C36400;
constexpr unsigned long k9pMagic = 0x01021997;
// The two AFS types share the mount-table name "afs", so that name alone cannot tell them apart;
// only the statfs type can.
constexpr unsigned long kAfsMagic = 0x6B414653;
constexpr unsigned long kOpenAfsMagic = 0x5346414F;
constexpr unsigned long kLustreMagic = 0x0BD00BD0;

using Layout = OverwriteLayout;

// Order matters only if two rows shared a type, since the lookup returns the first match. A row
// with Layout::Unknown still counts as known: FAT, exFAT, NTFS, FUSE, tmpfs and ramfs make no
// overwrite claim, yet tmpfs and ramfs still mark that a fill lands in memory.
constexpr FileSystemKind kKnown[] = {
    {BTRFS_SUPER_MAGIC, "btrfs", "Btrfs", Layout::CopyOnWrite, FillLimit::HeldBySnapshots},
    {kZfsMagic, "zfs", "ZFS", Layout::CopyOnWrite, FillLimit::HeldBySnapshots},
    {kBcachefsMagic, "bcachefs", "bcachefs", Layout::CopyOnWrite, FillLimit::None},
    {F2FS_SUPER_MAGIC, "f2fs", "F2FS", Layout::LogStructured, FillLimit::None},
    {NILFS_SUPER_MAGIC, "nilfs2", "NILFS", Layout::LogStructured, FillLimit::None},
    // ext2 and ext3 share the magic.
    {EXT4_SUPER_MAGIC, "ext4", "ext4", Layout::InPlace, FillLimit::OwnReserve},
    {XFS_SUPER_MAGIC, "xfs", "XFS", Layout::InPlace, FillLimit::None},
    {OVERLAYFS_SUPER_MAGIC, "overlay", "overlay", Layout::Overlay, FillLimit::None},
    {NFS_SUPER_MAGIC, "nfs", "NFS", Layout::Network, FillLimit::None},
    {kSmbMagic, "smbfs", "SMB", Layout::Network, FillLimit::None},
    {kCifsMagic, "cifs", "SMB", Layout::Network, FillLimit::None},
    {kSmb2Magic, "smb3", "SMB", Layout::Network, FillLimit::None},
    {kCephMagic, "ceph", "Ceph", Layout::Network, FillLimit::None},
    {k9pMagic, "9p", "9P", Layout::Network, FillLimit::None},
    {kAfsMagic, "afs", "AFS", Layout::Network, FillLimit::None},
    {kOpenAfsMagic, "afs", "AFS", Layout::Network, FillLimit::None},
    {kLustreMagic, "lustre", "Lustre", Layout::Network, FillLimit::None},
    {MSDOS_SUPER_MAGIC, "vfat", "FAT", Layout::Unknown, FillLimit::None},
    {kExfatMagic, "exfat", "exFAT", Layout::Unknown, FillLimit::None},
    {kNtfs3Magic, "ntfs", "NTFS", Layout::Unknown, FillLimit::None},
    {kFuseMagic, "fuse", "FUSE", Layout::Unknown, FillLimit::None},
    {TMPFS_MAGIC, "tmpfs", "tmpfs", Layout::Unknown, FillLimit::MemoryBacked},
    {RAMFS_MAGIC, "ramfs", "ramfs", Layout::Unknown, FillLimit::MemoryBacked},
};

} // namespace

const FileSystemKind* FileSystemOfType(unsigned long magic)
{
    // A linear scan suits a table of this size. The pointer it returns refers into the static
    // table, so it stays valid for the life of the program.
    for (const FileSystemKind& known : kKnown) {
        if (known.magic == magic)
            return &known;
    }
    // An unlisted type gets nullptr, not a row with Layout::Unknown, so callers can tell "not
    // known here" from "known, with no claim".
    return nullptr;
}

} // namespace vz
