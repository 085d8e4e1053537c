// SPDX-License-Identifier: GPL-3.0-or-later
// The extent map as the kernel gives it, on file systems made for the test:
// a file with more extents than one request holds is read whole, holes are
// not data, and a file system without a map says so.

#include "platform/ExtentMap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FolderHandles.h"
#include "support/ScratchMount.h"

namespace vz::test {
namespace {

constexpr std::uint64_t kBlock = 4096;

TEST(ExtentMap, AFileOfManyExtentsIsReadWholeAndItsHolesAreNotData)
{
    ScratchMount ext4("mkfs.ext4");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    const std::string file = ext4.Path() + "/sparse";
    // One block of data every other block: as many extents as blocks written,
    // more than a request of the map takes at once.
    constexpr int kExtents = 300;
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.IsOpen());
    const std::string block(kBlock, 'x');
    for (int i = 0; i < kExtents; ++i)
        ASSERT_EQ(::pwrite(fd.Get(), block.data(), kBlock, static_cast<off_t>(2 * i * kBlock)),
                  static_cast<ssize_t>(kBlock));

    const ExtentMap map = ExtentMap::Read(fd.Get(), true);

    ASSERT_EQ(map.state, ExtentMap::State::Mapped);
    ASSERT_EQ(map.extents.size(), static_cast<std::size_t>(kExtents));
    for (int i = 0; i < kExtents; ++i) {
        EXPECT_EQ(map.extents[i].logical, 2 * i * kBlock) << i;
        EXPECT_EQ(map.extents[i].length, kBlock) << i;
        EXPECT_TRUE(HoldsPlacedData(map.extents[i])) << i;
    }
    EXPECT_TRUE(map.extents.back().flags & FIEMAP_EXTENT_LAST);
    EXPECT_TRUE(DataStayedInPlace(map, ExtentMap::Read(fd.Get(), false)));
}

TEST(ExtentMap, ATmpfsKeepsNoMap)
{
    ScratchMount tmpfs("tmpfs");
    if (!tmpfs.SkipReason().empty())
        GTEST_SKIP() << tmpfs.SkipReason();
    UniqueFd fd(::open((tmpfs.Path() + "/f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.IsOpen());
    ASSERT_EQ(::write(fd.Get(), "data", 4), 4);

    const ExtentMap map = ExtentMap::Read(fd.Get(), true);

    EXPECT_EQ(map.state, ExtentMap::State::NoMap);
    EXPECT_TRUE(map.extents.empty());
}

TEST(ExtentMap, AHandleThatCannotBeAskedFails)
{
    const ExtentMap map = ExtentMap::Read(-1, false);
    EXPECT_EQ(map.state, ExtentMap::State::Failed);
    EXPECT_EQ(map.error, EBADF);
}

// Before and after maps compared: only the bytes that held data, or may
// hold it, inside the file's size (16 bytes) count.
struct PlaceCase {
    const char* name;
    std::vector<Extent> before;
    std::vector<Extent> after;
    bool inPlace;
};

class DataStayed : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DataStayed, ComparesTheDataRangesOnly)
{
    ExtentMap before;
    before.state = ExtentMap::State::Mapped;
    before.extents = GetParam().before;
    ExtentMap after = before;
    after.extents = GetParam().after;
    EXPECT_EQ(DataStayedInPlace(before, after, 16), GetParam().inPlace);
}

constexpr std::uint32_t kUnwritten = FIEMAP_EXTENT_UNWRITTEN;
constexpr std::uint32_t kInline = FIEMAP_EXTENT_DATA_INLINE;

INSTANTIATE_TEST_SUITE_P(
    , DataStayed,
    ::testing::Values(
        PlaceCase{"Same", {{0, 100, 8, 0}}, {{0, 100, 8, 0}}, true},
        PlaceCase{"SplitDifferently", {{0, 100, 8, 0}, {8, 200, 4, 0}}, {{0, 100, 4, 0}, {4, 104, 4, 0}, {8, 200, 4, 0}},
                  true},
        PlaceCase{"HoleFilledElsewhere", {{0, 100, 8, 0}}, {{0, 100, 8, 0}, {8, 500, 8, 0}}, true},
        // Preallocated space may hold old bytes (a zero-range call only marks it): it must be written where it is.
        PlaceCase{"PreallocatedSpaceWrittenInPlace", {{0, 100, 8, kUnwritten}}, {{0, 100, 8, 0}}, true},
        PlaceCase{"PreallocatedSpaceMoved", {{0, 100, 8, kUnwritten}}, {{0, 300, 8, 0}}, false},
        PlaceCase{"PreallocatedSpaceLeftUnwritten", {{0, 100, 8, kUnwritten}}, {{0, 100, 8, kUnwritten}}, false},
        // Space kept beyond the file's size (16 bytes here) is no part of it.
        PlaceCase{"PreallocatedBeyondTheEnd", {{0, 100, 16, 0}, {16, 116, 8, kUnwritten}},
                  {{0, 100, 16, 0}, {16, 116, 8, kUnwritten}}, true},
        PlaceCase{"Moved", {{0, 100, 8, 0}}, {{0, 300, 8, 0}}, false},
        PlaceCase{"PartMoved", {{0, 100, 8, 0}}, {{0, 100, 4, 0}, {4, 304, 4, 0}}, false},
        PlaceCase{"BecameAHole", {{0, 100, 8, 0}}, {{0, 100, 4, 0}}, false},
        PlaceCase{"BecameInline", {{0, 100, 8, 0}}, {{0, 100, 8, kInline}}, false}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz::test
