#pragma once

// Pieces of the file services exposed for the tests: the rename fallbacks are
// taken only on file systems that refuse RENAME_NOREPLACE, which the test
// machine's file systems do not, so the tests force them through here.

#include <string>

namespace vz::detail {

enum class RenameStrategy {
    Native,    // renameat2(RENAME_NOREPLACE), falling back when it answers EINVAL
    Fallback,  // straight to link+unlink or placeholder mkdir+rename
};

bool RenameNoReplace(const std::string& from, const std::string& to, RenameStrategy strategy);
// The same inside the open folder dirFd; 0 or the errno.
int RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to, RenameStrategy strategy);

// The real-time signal that announces a lease break to this process.
int LeaseBreakSignal();

} // namespace vz::detail
