#pragma once

// The cover times that the window stores at the end of each wipe run
// ("Wipetimes" under the settings key), as the default pass count of vzshred.

#include <optional>
#include <string>

namespace vz::cli {

struct StoredCoverTimes {
    std::optional<int> passes;  // a valid stored value (0 to 100)
    std::string problem;        // why a stored value is not used; empty when none is stored
};

// Only reads: the store file and the settings key are never created or
// changed here. An unusable store (unreadable, unparsable, not a regular
// file) reads as one holding nothing, at once; the store itself says why.
StoredCoverTimes ReadStoredCoverTimes();

} // namespace vz::cli
