// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Names and texts as vzshred prints them on a terminal. A file name may hold
// any byte but "/" and NUL: a line break in it would split one problem over
// two lines, and an escape sequence would act on the terminal.

#include <string>

namespace vz::cli {

// The name as it is when it holds no control character (C0, DEL, C1) and no
// byte outside valid UTF-8; else the whole name quoted for a POSIX shell the
// way GNU tools do ("shell-escape"): 'a'$'\n''b', so that it can be pasted
// back as the very name.
std::string ShownName(const std::string& name);

// A message that may carry names (a reason, a notice) on one line: each
// control character and each byte outside valid UTF-8 as a C escape
// ("\n", "\033"); the rest unchanged.
std::string ShownText(const std::string& text);

} // namespace vz::cli
