// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One file's verdict in plain words, the same in the window's tooltips, on
// vzshred's lines and in the run report, and the rule for when it is worth
// telling at all.

#include <string>

#include "engine/file/FileVerdict.h"

namespace vz {

// The verdict's own reason, or, where the engine gave none, the plain words
// for what it means: "the file system wrote the passes elsewhere
// (copy-on-write): the old bytes may remain on the disk". In English, as the
// run report keeps it; _() shows the plain words in the user's language.
std::string ReasonOf(const FileVerdict& verdict);

// Both words of the verdict: "moved, read back equal".
std::string VerdictName(const FileVerdict& verdict);

// Whether a file's record says more than its status: it is gone (or went as
// one name of several) while its passes cannot all be shown to have landed
// on its old bytes and read back. A read-back switched off (verify false) is
// the user's choice and not told again for every file. A record whose passes
// the engine did not judge at all claims nothing and tells nothing.
bool WorthTelling(const FileRecord& record, bool verify);

// Whether the engine said anything of the record's passes: a verdict of
// none stands for "no pass was made" only when none was.
bool Judged(const FileRecord& record);

} // namespace vz
