// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What vzshred takes from the window's settings: the cover times that the
// window stores at the end of each wipe run ("Wipetimes" under the settings
// key) as the default pass count, and whether the last pass is read back
// ("Verify"). A stored 0 cover times is the window's own choice for one run,
// and a script that names no pass count must not end up deleting files
// unwiped because of it: only a stored 1 to 100 serves as the default.

#include <optional>
#include <string>

namespace vz::cli {

struct StoredCoverTimes {
    std::optional<int> passes;  // a stored value that serves as the default (1 to 100)
    std::string problem;        // why a stored value is not used; empty when none is
                                // stored, or 0 is
};

// Only reads: the store file and the settings key are never created or
// changed here. An unusable store (unreadable, unparsable, not a regular
// file) reads as one holding nothing, at once; the store itself says why.
StoredCoverTimes ReadStoredCoverTimes();

// False only when "Verify" is stored as 0; a value that is missing or cannot
// be read keeps the read-back on. Reads as ReadStoredCoverTimes does.
bool ReadStoredVerify();

} // namespace vz::cli
