// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vz {

// Where the shredding of one list entry stands, as the shredders report it.
struct ShredProgress {
    int pass = 0;                     // pass being written, from 1; 0 when none is (no passes asked)
    int passes = 0;                   // passes asked for the file in progress
    std::uint64_t fileSize = 0;       // size of the file in progress
    std::uint64_t fileWritten = 0;    // its bytes written so far, all passes together
    std::uint64_t entryWritten = 0;   // bytes written for the whole entry so far
    bool inFolder = false;            // the entry is a folder: the counts below apply
    int filesDone = 0;                // files of the folder finished so far
    int filesFound = 0;               // files of the folder found so far
};

} // namespace vz
