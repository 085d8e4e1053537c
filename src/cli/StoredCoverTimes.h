// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cover times that the window stores at the end of each wipe run
// ("Wipetimes" under the settings key), as the default pass count of vzshred.
// A stored 0 is the window's own choice for one run, and a script that names
// no pass count must not end up deleting files unwiped because of it: only a
// stored 1 to 100 serves as the default.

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

} // namespace vz::cli
