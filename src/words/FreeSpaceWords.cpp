// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/FreeSpaceWords.h"

#include "engine/report/VerdictTally.h"
#include "platform/Errors.h"
#include "platform/Translate.h"

#include <cerrno>
#include "words/ProgressText.h"

namespace vz {

// Builds the message from the failed step, adding the system's text for errno when error is
// nonzero. For example, Step::Write with a nonzero error gives "cannot write: " followed by that
// text. With error 0 it gives just "cannot write".
std::string DescribeFreeSpaceFailure(const FreeSpaceOutcome& outcome)
{
    using Step = FreeSpaceOutcome::Step;
    const std::string system = outcome.error != 0 ? ": " + SystemErrorText(outcome.error) : std::string();
    switch (outcome.step) {
    // An empty string means there was no failure to describe.
    case Step::None: return {};
    case Step::Open: return _("cannot open the folder") + system;
    case Step::MemoryBacked:
        // The longer wording is used when the file system's backing location is known. Otherwise
        // only the file system's name is given.
        if (!outcome.space.keptIn.empty())
            return Format(_("refused: %1 keeps what is written to it in %2, on %3, in memory, not on a disk; filling "
                            "it would fill the memory, and there is no free space of a disk to wipe"),
                          {outcome.space.fileSystem, outcome.space.keptIn, outcome.space.keptOn});
        return Format(_("refused: %1 keeps its files in memory, not on a disk; filling it would fill the memory, and "
                        "there is no free space of a disk to wipe"),
                      {outcome.space.fileSystem});
    case Step::Create:
        // The hidden folder of named fill files is there already, and no fill made it.
        if (outcome.error == EEXIST && outcome.named)
            return Format(_("cannot create a fill file: a folder %1 that this program did not make is in the way; "
                            "move it elsewhere and try again"),
                          {kFillFolderName});
        return _("cannot create a fill file") + system;
    case Step::Write: return _("cannot write") + system;
    case Step::Flush: return _("cannot flush to the disk") + system;
    // A user stop ignores the system text even when error is set.
    case Step::Stopped: return _("stopped");
    case Step::Quota:
        return Format(_("the disk quota stopped the fill before the drive was full%1; %2"),
                      {system, FillReachText(outcome.reach)});
    }
    // Reached only for a step value outside the listed cases.
    return _("failed");
}

std::string FillReachText(const FillReach& reach)
{
    const auto bytes = [](std::uint64_t count) {
        // Each count is shown twice: as exact grouped bytes and in FormatBytes' short form.
        return Format(_("%1 bytes (%2)"), {GroupedCount(count), FormatBytes(static_cast<double>(count))});
    };
    const std::string covered = bytes(reach.coveredBytes);
    // When nothing was left unreached, heldBy is not consulted at all.
    if (reach.unreachedBytes == 0)
        return Format(_("the fill covered %1 of the free space; no free space was left unreached"), {covered});
    const std::string unreached = bytes(reach.unreachedBytes);
    switch (reach.heldBy) {
    case FillReach::HeldBy::Reserve:
        return Format(_("the fill covered %1 of the free space; %2 were not reached: the file system keeps them back "
                        "(for root, or for itself)"),
                      {covered, unreached});
    case FillReach::HeldBy::Quota:
        return Format(_("the fill covered %1 of the free space; %2 were not reached: the disk quota ended the fill"),
                      {covered, unreached});
    case FillReach::HeldBy::Stop:
        return Format(_("the fill covered %1 of the free space; %2 were not reached: the fill was stopped"),
                      {covered, unreached});
    case FillReach::HeldBy::FileSystem:
    // FileSystem and Nothing both fall through to the file-system wording below, so a nonzero
    // unreached count always gets some reason.
    case FillReach::HeldBy::Nothing: break;
    }
    return Format(_("the fill covered %1 of the free space; %2 were not reached: the file system used them for its "
                    "own records of the fill"),
                  {covered, unreached});
}

std::string FreeSpaceLimits(const FreeSpaceOutcome& outcome)
{
    const FillSpace& space = outcome.space;
    std::string text;
    // P_ picks the singular or plural form from the block count. The bytes are blocks times
    // blockSize, so 25600 blocks of 4096 bytes show as 104857600 bytes.
    if (const std::uint64_t reserved = space.ReservedForRoot(); reserved > 0)
        text += Format(P_("%1 blocks (%2) are reserved for root and were not reached; run as root to reach them.",
                          "%1 blocks (%2) are reserved for root and were not reached; run as root to reach them.",
                          static_cast<unsigned long>(reserved)),
                       {std::to_string(reserved), FormatBytes(static_cast<double>(reserved * space.blockSize))})
                + " ";
    // At most one of the two limit notes is added. Each sentence ends with a space, and the
    // deleted-names sentence always comes last.
    if (space.limit == FillLimit::OwnReserve)
        text += _("ext4 keeps back a few blocks of its own (2 %, at most 4096) and a journal; neither is reached.") + " ";
    else if (space.limit == FillLimit::HeldBySnapshots)
        text += _("Blocks that snapshots or copies still hold are not free space and are not reached.") + " ";
    text += _("Names of deleted files can remain in their folders; only their data is overwritten.");
    return text;
}

std::string FreeSpaceRowText(const std::string& folder)
{
    FillSpace space;
    // When the look-up fails, the folder itself is named rather than its drive, and no sizes are
    // shown.
    if (LookAtFreeSpace(folder, space) != 0)
        return Format(_("Free space of %1"), {folder});
    // Shows Reachable() rather than the raw free count.
    const std::string free = FormatBytes(static_cast<double>(space.Reachable()));
    if (space.fileSystem.empty())
        return Format(_("Free space of %1 (%2 free)"), {DriveOf(folder), free});
    return Format(_("Free space of %1 (%2, %3 free)"), {DriveOf(folder), space.fileSystem, free});
}

} // namespace vz
