// SPDX-License-Identifier: GPL-3.0-or-later
// The reach of a moved file's old ranges after a fill: what the fill's maps
// cover, never what another file or a snapshot still holds, and nothing
// from a fill whose place is not known.
#include "engine/remnants/MovedReach.h"
#include "engine/report/RunReport.h"

#include <gtest/gtest.h>

namespace vz::test {
namespace {

// Only the physical start, length and flags vary in these tests; the first field of every Extent
// built here stays 0.
Extent At(std::uint64_t physical, std::uint64_t length, std::uint32_t flags = 0)
{
    return {0, physical, length, flags};
}

// Builds a fill whose maps are known (mapped is true); a case that needs an unknown place copies
// one and clears mapped, as the unmapped fill below does.
FillReach FillOver(std::vector<Extent> covered, FillReach::HeldBy heldBy = FillReach::HeldBy::Nothing)
{
    FillReach fill;
    fill.covered = std::move(covered);
    fill.mapped = true;
    fill.heldBy = heldBy;
    return fill;
}

// The four fill ranges merge to 100..400 and 500..600. For example, At(350, 200) spans 350..550,
// so only the gap 400..500 is left out: 100 bytes. At(0, 1000) leaves 0..100, 400..500 and
// 600..1000 out: 600 bytes.
TEST(MovedReach, UncoveredBytesCountsWhatNoFillRangeCovers)
{
    // The fill's ranges out of order, touching and overlapping: 100..400 and 500..600.
    const std::vector<Extent> covered = {At(300, 100), At(100, 150), At(250, 60), At(500, 100)};
    const struct {
        std::vector<Extent> ranges;
        std::uint64_t uncovered;
    } cases[] = {
        {{At(100, 300)}, 0},                  // exactly the merged span
        {{At(150, 10), At(550, 50)}, 0},      // inside
        {{At(50, 100)}, 50},                  // starts before
        {{At(350, 200)}, 100},                // runs over the gap 400..500
        {{At(0, 1000)}, 100 + 100 + 400},     // around everything
        {{At(700, 10)}, 10},                  // beyond
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UncoveredBytes(c.ranges, covered), c.uncovered);
    // With no fill ranges at all, every byte of the asked range counts as uncovered.
    EXPECT_EQ(UncoveredBytes({At(0, 10)}, {}), 10u);
}

TEST(MovedReach, EachFileIsReachedPartlyOrNotWithWhy)
{
    using Kind = FileReach::Kind;
    using Why = FileReach::Why;
    // The fill covers 4096..12288. The half out case spans 8192..16384, so its last 4096 bytes lie
    // beyond the fill.
    const FillReach fill = FillOver({At(4096, 8192)});
    FillReach unmapped = fill;
    unmapped.mapped = false;
    const struct {
        const char* name;
        std::vector<Extent> old;
        FillReach fill;
        Kind kind;
        Why why;
        std::uint64_t unreached;
    } cases[] = {
        {"covered", {At(4096, 4096), At(8192, 4096)}, fill, Kind::Reached, Why::None, 0},
        {"half out", {At(8192, 8192)}, fill, Kind::PartlyReached, Why::NotCovered, 4096},
        {"all out", {At(0, 4096)}, fill, Kind::NotReached, Why::NotCovered, 4096},
        {"stopped fill", {At(8192, 8192)}, FillOver({At(4096, 8192)}, FillReach::HeldBy::Stop), Kind::PartlyReached,
         Why::FillStopped, 4096},
        // A snapshot's blocks count as never reached, even inside the fill's ranges.
        {"snapshot", {At(4096, 4096, kExtentShared)}, fill, Kind::NotReached, Why::Held, 4096},
        {"some shared", {At(4096, 4096), At(8192, 4096, kExtentShared)}, fill, Kind::PartlyReached, Why::Held, 4096},
        {"inline", {At(0, 100, kExtentInline)}, fill, Kind::NotReached, Why::PlaceUnknown, 100},
        {"unmapped fill", {At(4096, 4096)}, unmapped, Kind::NotReached, Why::PlaceUnknown, 4096},
        {"no old map", {}, fill, Kind::NotReached, Why::PlaceUnknown, 0},
    };
    // Without a fill the why is NoFill, and all 4096 bytes count as unreached.
    const FileReach none = ReachOf({At(4096, 4096)}, nullptr);
    EXPECT_EQ(none.kind, Kind::NotReached);
    EXPECT_EQ(none.why, Why::NoFill);
    EXPECT_EQ(none.unreachedBytes, 4096u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stopped fill case has the same ranges and numbers as half out; only heldBy set to
        // Stop turns its why into FillStopped.
        const FileReach reach = ReachOf(c.old, &c.fill);
        EXPECT_EQ(reach.kind, c.kind);
        EXPECT_EQ(reach.why, c.why);
        EXPECT_EQ(reach.unreachedBytes, c.unreached);
    }
}

// Of the five records, a, c and d are kept. b, overwritten in place, is dropped, and so is e,
// whose shred failed. The second argument of Add becomes owner, so the third kept file, d, has
// owner 3. Devices counts the kept files per old device: a and d on 7, c on 9.
TEST(MovedReach, OnlyGoneFilesWhoseOldBlocksMayRemainAreKeptByDevice)
{
    MovedFiles moved;
    const auto record = [](const char* path, OverwriteVerdict verdict, FileRecord::Outcome outcome,
                           std::uint64_t device) {
        FileRecord r;
        r.path = path;
        r.outcome = outcome;
        r.verdict.overwrite = verdict;
        r.oldDevice = device;
        r.oldExtents = {At(0, 4096)};
        return r;
    };
    moved.Add(record("a", OverwriteVerdict::Moved, FileRecord::Outcome::Shredded, 7), 0);
    moved.Add(record("b", OverwriteVerdict::InPlace, FileRecord::Outcome::Shredded, 7), 1);
    moved.Add(record("c", OverwriteVerdict::Encoded, FileRecord::Outcome::Shredded, 9), 2);
    moved.Add(record("d", OverwriteVerdict::Shared, FileRecord::Outcome::Shredded, 7), 3);
    moved.Add(record("e", OverwriteVerdict::Moved, FileRecord::Outcome::Failed, 7), 4);
    ASSERT_EQ(moved.Files().size(), 3u);
    EXPECT_EQ(moved.Files()[2].owner, 3u);
    EXPECT_EQ(moved.Devices(), (std::map<std::uint64_t, std::size_t>{{7, 2}, {9, 1}}));
}

TEST(MovedReach, TheReportGivesEachFileItsReachOnItsOwnLine)
{
    RunReport report;
    report.Begin();
    FileRecord moved;
    moved.path = "/b/moved";
    moved.size = 10;
    moved.passes = 1;
    moved.verdict = {OverwriteVerdict::Moved, ReadBackResult::Equal, "copy-on-write"};
    // The index that Add returns is kept so that a reach can be attached to this line later.
    const std::size_t first = report.Add(moved);
    report.AddFill("/b", FillOver({At(0, 4096)}));
    moved.path = "/b/other";
    const std::size_t second = report.Add(moved);
    // The reach of the second file is added before the first file's; each still lands on the line
    // of its own index, while the fill line stays where AddFill put it.
    report.AddReach(second, {FileReach::Kind::PartlyReached, FileReach::Why::NotCovered, 4096, 8192});
    report.AddReach(first, {FileReach::Kind::Reached, FileReach::Why::None, 0, 4096});

    EXPECT_EQ(report.Text(),
              R"({"path": "/b/moved", "size": 10, "passes": 1, "outcome": "shredded", "overwrite": "moved", )"
              R"("readBack": "equal", "reason": "copy-on-write", "otherNames": 0, "reach": "reached", )"
              R"("unreachedBytes": 0})"
              "\n"
              R"({"freeSpace": "/b", "freeBytes": 0, "coveredBytes": 0, "unreachedBytes": 0, "heldBy": "none"})"
              "\n"
              R"({"path": "/b/other", "size": 10, "passes": 1, "outcome": "shredded", "overwrite": "moved", )"
              R"("readBack": "equal", "reason": "copy-on-write", "otherNames": 0, "reach": "partly reached", )"
              R"("unreachedBytes": 4096})"
              "\n");
}

} // namespace
} // namespace vz::test
