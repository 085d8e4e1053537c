// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vz {

// Whether the ext3/ext4 file system that holds the open file fd writes all
// file data through its journal as it runs now: mounted data=journal
// (mountOptions, the mount's own options), or set so in the superblock's
// default mount options (tune2fs -o journal_data), which the table of mounts
// does not show. The kernel lists the options in effect, defaults included,
// under /proc/fs/ext4/<device>/options. False when neither says so or
// neither can be read.
bool JournalsAllData(int fd, const std::string& mountOptions);

} // namespace vz
