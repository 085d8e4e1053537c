// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rename fallbacks are taken only on file systems that refuse
// RENAME_NOREPLACE, which the test machine's file systems do not, so the
// tests force them through here.

#include <string>

namespace vz::detail {

enum class RenameStrategy {
    Native,    // renameat2(RENAME_NOREPLACE), falling back when it answers EINVAL
    Fallback,  // straight to link+unlink or placeholder mkdir+rename
};

// RenameAt with the strategy chosen; 0 or the errno.
int RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to, RenameStrategy strategy);

} // namespace vz::detail
