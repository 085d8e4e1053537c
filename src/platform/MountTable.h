// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The mounts this process sees, as the kernel lists them in
// /proc/self/mountinfo. The one reader of that table: the mount options a
// verdict depends on, the words for a refused mount point and the trash
// folders of every drive all come from here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace vz {

// One line of the table, its fields unescaped (the kernel writes a blank,
// tab, newline and backslash inside a field as \ooo).
struct Mount {
    std::uint64_t id = 0;
    std::uint64_t parentId = 0;
    std::string root;          // the place of the source shown here ("/" for the whole of it)
    std::string point;         // where it is mounted
    // The two option lists stay as the table writes them: a comma inside a
    // value (an overlay's upperdir, say) is escaped there, and only so stays
    // apart from the commas between options (see MountOptionValue).
    std::string options;       // this mount's own options ("rw,nosuid")
    std::string type;          // "ext4", "btrfs", "tmpfs", ...
    std::string source;        // "/dev/sda1", "server:/export", ...
    std::string superOptions;  // the file system's own options ("rw,data=journal")
};

// A field of the table with its octal escapes (\040 for a blank) turned back
// into the bytes they stand for.
std::string UnescapedMountField(const std::string& field);

// One line of the table; nullopt for a line that is not one.
std::optional<Mount> ParseMountLine(const std::string& line);

// Every mount of the table, in its order.
Result<std::vector<Mount>> ReadMountTable(const std::string& table = "/proc/self/mountinfo");

// The mount of the table with this id (statx's stx_mnt_id); a failure with
// ENOENT when there is none.
Result<Mount> MountWithId(std::uint64_t id, const std::string& table = "/proc/self/mountinfo");

} // namespace vz
