// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/FreeSpaceWords.h"

#include "engine/report/VerdictTally.h"
#include "platform/Errors.h"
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
        return "refused: " + outcome.space.fileSystem
               + " keeps its files in memory, not on a disk; filling it would fill the memory, and there is no "
                 "free space of a disk to wipe";
    case Step::Create: return "cannot create a fill file" + system;
    case Step::Write: return "cannot write" + system;
    case Step::Flush: return "cannot flush to the disk" + system;
    case Step::Stopped: return "stopped";
    case Step::Quota:
        return "the disk quota stopped the fill before the drive was full" + system + "; " +
               FillReachText(outcome.reach);
    }
    return "failed";
}

std::string FillReachText(const FillReach& reach)
{
    const auto bytes = [](std::uint64_t count) {
        return GroupedCount(count) + " bytes (" + FormatBytes(static_cast<double>(count)) + ")";
    };
    std::string text = "the fill covered " + bytes(reach.coveredBytes) + " of the free space";
    if (reach.unreachedBytes == 0)
        return text + "; no free space was left unreached";
    text += "; " + bytes(reach.unreachedBytes) + " were not reached: ";
    switch (reach.heldBy) {
    case FillReach::HeldBy::Reserve: return text + "the file system keeps them back (for root, or for itself)";
    case FillReach::HeldBy::Quota: return text + "the disk quota ended the fill";
    case FillReach::HeldBy::Stop: return text + "the fill was stopped";
    case FillReach::HeldBy::FileSystem:
    case FillReach::HeldBy::Nothing: break;
    }
    return text + "the file system used them for its own records of the fill";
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
