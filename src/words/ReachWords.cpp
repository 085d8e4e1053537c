// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/ReachWords.h"

#include "engine/report/VerdictTally.h"
#include "platform/Translate.h"
#include "words/ProgressText.h"

namespace vz {

namespace {

// An empty string comes back for None and for any value no case names.
std::string WhyText(FileReach::Why why)
{
    switch (why) {
    case FileReach::Why::None: break;
    case FileReach::Why::Held: return _("a snapshot or another file keeps the old blocks");
    case FileReach::Why::NotCovered: return _("the fill did not write over the old blocks");
    case FileReach::Why::FillStopped: return _("the fill ended before it took all the free space");
    case FileReach::Why::PlaceUnknown: return _("where the old bytes or the fill lay is not known");
    case FileReach::Why::NoFill: return _("the free space of its drive was not wiped");
    }
    return {};
}

} // namespace

std::string ReachText(const FileReach& reach)
{
    switch (reach.kind) {
    case FileReach::Kind::Reached: return _("reached");
    // The unreached bytes appear twice: as a grouped exact count and in decimal units, for example
    // 4,096 bytes (4.1 kB).
    case FileReach::Kind::PartlyReached:
        return Format(_("partly reached: %1 bytes (%2) not covered: %3"),
                      {GroupedCount(reach.unreachedBytes), FormatBytes(static_cast<double>(reach.unreachedBytes)),
                       WhyText(reach.why)});
    // NotReached, and any kind not listed, goes on to the "not reached" text below.
    case FileReach::Kind::NotReached: break;
    }
    return Format(_("not reached: %1"), {WhyText(reach.why)});
}

} // namespace vz
