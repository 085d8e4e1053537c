// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgressMeter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vz::test {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

constexpr std::uint64_t MiB = 1u << 20;

// One report of a run and the panel text expected for it, at a time since the entry began.
struct Step {
    std::chrono::milliseconds at;
    ShredProgress progress;
    std::string text;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

ShredProgress FilePass(int pass, int passes, std::uint64_t size, std::uint64_t written)
{
    ShredProgress p;
    p.pass = pass;
    p.passes = passes;
    p.fileSize = size;
    p.fileWritten = written;
    p.entryWritten = written;
    return p;
}

ShredProgress FolderFile(int done, int found, ShredProgress file, std::uint64_t entryWritten)
{
    file.inFolder = true;
    file.filesDone = done;
    file.filesFound = found;
    file.entryWritten = entryWritten;
    return file;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProgressMeterTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProgressMeterTest, PanelTextAtEachPoint)
{
    ProgressMeter meter;
    const Clock::time_point start{};
    meter.Begin(start);
    for (const Step& step : GetParam().steps)
        EXPECT_EQ(meter.Text(step.progress, start + step.at), step.text) << "at " << step.at.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressMeterTest,
    ::testing::Values(
        // 300 MiB, 3 passes, written at 100 MiB/s: speed from half a second on,
        // the time left from the bytes still to go.
        Case{"LargeFile",
             {{0ms, FilePass(1, 3, 300 * MiB, 0), "Pass 1 of 3 \u00B7 0 %"},
              {200ms, FilePass(1, 3, 300 * MiB, 20 * MiB), "Pass 1 of 3 \u00B7 2 %"},
              {1000ms, FilePass(1, 3, 300 * MiB, 100 * MiB), "Pass 1 of 3 \u00B7 11 % \u00B7 104 MB/s \u00B7 0:08 left"},
              {4600ms, FilePass(2, 3, 300 * MiB, 460 * MiB),
               "Pass 2 of 3 \u00B7 51 % \u00B7 104 MB/s \u00B7 0:05 left"},
              {9000ms, FilePass(3, 3, 300 * MiB, 900 * MiB), "Pass 3 of 3 \u00B7 100 % \u00B7 104 MB/s"}}},
        // The disk slows to a tenth: within the window the speed follows.
        Case{"SlowingDisk",
             {{0ms, FilePass(1, 1, 1000 * MiB, 0), "Pass 1 of 1 \u00B7 0 %"},
              {1000ms, FilePass(1, 1, 1000 * MiB, 500 * MiB), "Pass 1 of 1 \u00B7 50 % \u00B7 524 MB/s \u00B7 0:01 left"},
              {4000ms, FilePass(1, 1, 1000 * MiB, 650 * MiB), "Pass 1 of 1 \u00B7 65 % \u00B7 52 MB/s \u00B7 0:07 left"},
              {8000ms, FilePass(1, 1, 1000 * MiB, 850 * MiB), "Pass 1 of 1 \u00B7 85 % \u00B7 52 MB/s \u00B7 0:03 left"}}},
        // A folder: its own files done of found and its bytes written, never
        // the pass of the file in flight; no time left.
        Case{"Folder",
             {{0ms, FolderFile(0, 5, FilePass(1, 3, 4096, 0), 0), "0 of 5 files"},
              {600ms, FolderFile(4, 12, FilePass(2, 3, 4096, 4096), 50 * MiB),
               "4 of 12 files \u00B7 52 MB written \u00B7 87 MB/s"},
              {650ms, FolderFile(139, 300, FilePass(3, 3, 4096, 3 * 4096), 55 * MiB),
               "139 of 300 files \u00B7 57 MB written \u00B7 96 MB/s"},
              {700ms, FolderFile(300, 300, ShredProgress{}, 60 * MiB), "300 of 300 files \u00B7 62 MB written \u00B7 89 MB/s"}}},
        // No passes: only the names go, so there is no pass to tell.
        Case{"NoPasses", {{0ms, FilePass(0, 0, 4096, 0), ""}, {900ms, FilePass(0, 0, 4096, 0), ""}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz::test
