// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/FileVerdict.h"

namespace vz {

// Gives the fixed word the run report prints for each verdict; every enumerator has its own case,
// so a newly added verdict needs one here too or it prints as "none".
const char* Name(OverwriteVerdict verdict)
{
    switch (verdict) {
    case OverwriteVerdict::None: return "none";
    case OverwriteVerdict::InPlace: return "in-place";
    case OverwriteVerdict::Moved: return "moved";
    case OverwriteVerdict::Shared: return "shared";
    case OverwriteVerdict::Encoded: return "encoded";
    case OverwriteVerdict::Unchecked: return "unchecked";
    case OverwriteVerdict::Journaled: return "journaled";
    case OverwriteVerdict::Linked: return "linked";
    case OverwriteVerdict::NoData: return "no data";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, so the
    // caller still gets a word and never null.
    return "none";
}

bool OldBlocksMayRemain(OverwriteVerdict verdict)
{
    return verdict == OverwriteVerdict::Moved || verdict == OverwriteVerdict::Encoded ||
           verdict == OverwriteVerdict::Shared;
}

const char* Name(ReadBackResult result)
{
    switch (result) {
    case ReadBackResult::Skipped: return "skipped";
    case ReadBackResult::Equal: return "equal";
    case ReadBackResult::Differs: return "differs";
    }
    return "skipped";
}

// An unknown outcome prints as "failed", the one word that claims nothing was shredded.
const char* Name(FileRecord::Outcome outcome)
{
    switch (outcome) {
    case FileRecord::Outcome::Shredded: return "shredded";
    case FileRecord::Outcome::Failed: return "failed";
    case FileRecord::Outcome::Stopped: return "stopped";
    case FileRecord::Outcome::Kept: return "kept";
    }
    return "failed";
}

} // namespace vz
