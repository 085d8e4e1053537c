// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverwriteCheck.h"

namespace vz {

void OverwriteCheck::Before(int fd)
{
    static_cast<void>(fd);
    // Only this reason is recorded: the verdict stays Unchecked, and AfterPass records nothing.
    reason_ = "the file system's map of the file was not read";
}

void OverwriteCheck::AfterPass(int fd)
{
    static_cast<void>(fd);
}

} // namespace vz
