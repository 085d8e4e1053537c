// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/ProgressText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vz::test {
namespace {

// The window's panel: decimal units, the time left rounded up.
TEST(ProgressText, PanelSpeedsAndDurations)
{
    EXPECT_EQ(FormatSpeed(0), "0 B/s");
    EXPECT_EQ(FormatSpeed(999), "999 B/s");
    EXPECT_EQ(FormatSpeed(12'345), "12 kB/s");
    EXPECT_EQ(FormatSpeed(1'400'000'000), "1.4 GB/s");
    EXPECT_EQ(FormatSpeed(9'999'999), "9.9 MB/s");
    EXPECT_EQ(FormatBytes(412'000'000), "412 MB");
    EXPECT_EQ(FormatBytes(10), "10 B");
    EXPECT_EQ(FormatDuration(0), "0:00");
    EXPECT_EQ(FormatDuration(6.2), "0:07");
    EXPECT_EQ(FormatDuration(750), "12:30");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

// vzshred's line: binary units, the time left to the nearest second.
TEST(ProgressText, LineTellsPassPercentSpeedAndTimeLeft)
{
    constexpr std::uint64_t MiB = 1 << 20;
    // 3 passes over 100 MiB, 150 MiB written in 3 s: pass 2, half, 50 MiB/s
    // (52.4 MB/s), 3 s left; in the window's units.
    EXPECT_EQ(FileLineProgress(150 * MiB, 100 * MiB, 3, 3.0), "pass 2/3, 50%, 52 MB/s, 0:03 left");
    // More than the passes hold is never shown past the end.
    EXPECT_EQ(FileLineProgress(400 * MiB, 100 * MiB, 3, 4.0), "pass 3/3, 100%, 78 MB/s, 0:00 left");
    EXPECT_EQ(FileLineProgress(0, 100 * MiB, 1, 0.0), "pass 1/1, 0%, 0 B/s");
    EXPECT_EQ(FileLineProgress(MiB, 4000 * MiB, 1, 1.0), "pass 1/1, 0%, 1.0 MB/s, 1:06:39 left");
    EXPECT_EQ(FolderLineProgress(1, 3 * MiB / 2, 1.0), "1 file shredded, 1.5 MB written, 1.5 MB/s");
}

} // namespace
} // namespace vz::test
