// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/FreeSpaceWords.h"

#include "platform/Errors.h"

#include <cerrno>
#include "words/ProgressText.h"

namespace vz {

std::string DescribeFreeSpaceFailure(const FreeSpaceOutcome& outcome)
{
    using Step = FreeSpaceOutcome::Step;
    const std::string system = outcome.error != 0 ? ": " + SystemErrorText(outcome.error) : std::string();
    switch (outcome.step) {
    case Step::None: return {};
    case Step::Open: return "cannot open the folder" + system;
    case Step::MemoryBacked:
        if (!outcome.space.keptIn.empty())
            return "refused: " + outcome.space.fileSystem + " keeps what is written to it in " + outcome.space.keptIn
                   + ", on " + outcome.space.keptOn
                   + ", in memory, not on a disk; filling it would fill the memory, and there is no free space of a "
                     "disk to wipe";
        return "refused: " + outcome.space.fileSystem
               + " keeps its files in memory, not on a disk; filling it would fill the memory, and there is no "
                 "free space of a disk to wipe";
    case Step::Create:
        // The hidden folder of named fill files is there already, and no fill made it.
        if (outcome.error == EEXIST && outcome.named)
            return std::string("cannot create a fill file: a folder ") + kFillFolderName
                   + " that this program did not make is in the way; move it elsewhere and try again";
        return "cannot create a fill file" + system;
    case Step::Write: return "cannot write" + system;
    case Step::Flush: return "cannot flush to the disk" + system;
    case Step::Stopped: return "stopped";
    }
    return "failed";
}

std::string FreeSpaceLimits(const FreeSpaceOutcome& outcome)
{
    const FillSpace& space = outcome.space;
    std::string text;
    if (const std::uint64_t reserved = space.ReservedForRoot(); reserved > 0)
        text += std::to_string(reserved) + " blocks (" + FormatBytes(static_cast<double>(reserved * space.blockSize))
                + ") are reserved for root and were not reached; run as root to reach them. ";
    if (space.fileSystem == "ext4")
        text += "ext4 keeps back a few blocks of its own (2 %, at most 4096) and a journal; neither is reached. ";
    else if (space.fileSystem == "btrfs" || space.fileSystem == "zfs")
        text += "Blocks that snapshots or copies still hold are not free space and are not reached. ";
    text += "Names of deleted files can remain in their folders; only their data is overwritten.";
    return text;
}

std::string FreeSpaceRowText(const std::string& folder)
{
    FillSpace space;
    if (LookAtFreeSpace(folder, space) != 0)
        return "Free space of " + folder;
    const std::string kind = space.fileSystem.empty() ? std::string() : space.fileSystem + ", ";
    return "Free space of " + DriveOf(folder) + " (" + kind
           + FormatBytes(static_cast<double>(space.Reachable())) + " free)";
}

} // namespace vz
