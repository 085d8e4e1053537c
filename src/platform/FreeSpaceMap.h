// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace vz {

// The bytes the file system that holds fd counts as free in its own map of
// the device (FS_IOC_GETFSMAP): every free block, also those its free count
// for statfs leaves out (space it keeps in reserve for itself). nullopt
// where the map cannot be read: the file system has none to give (only ext4
// and XFS have), or the caller may not read it (it needs CAP_SYS_ADMIN).
std::optional<std::uint64_t> FreeBytesByMap(int fd);

} // namespace vz
