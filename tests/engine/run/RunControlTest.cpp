// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/RunControl.h"

#include "engine/file/ByteGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vz::test {
namespace {

// Every pass gets its own stretch of the one sequence: two passes reserved
// one after the other start where a single fill of the first would end.
TEST(RunControlTest, ReservedStretchesFollowEachOtherInTheSequence)
{
    ByteGenerator shared;
    RunControl control(shared);
    ByteGenerator alone;
    std::vector<std::uint8_t> bytes(1000);
    EXPECT_EQ(control.Reserve(1000), alone.State());
    alone.Fill(bytes.data(), bytes.size());
    EXPECT_EQ(control.Reserve(5), alone.State());
    EXPECT_EQ(shared.State(), [&] {
        alone.Fill(bytes.data(), 5);
        return alone.State();
    }());
}

// A box asked from inside another (the Stop question while a failure box is
// open): the files wait until both are answered, and a stop lets them go at once.
TEST(RunControlTest, PausesNestAndAStopEndsTheWait)
{
    ByteGenerator sequence;
    RunControl control(sequence);
    control.Pause();
    control.Pause();
    std::atomic<int> waits = 0;  // 1: waiting, 2: let go by the resumes, 3: by the stop
    const auto wait = [&](int done) {
        waits = 1;
        const bool going = control.WaitWhilePaused();
        waits = going ? done : -done;
    };
    std::thread first(wait, 2);
    while (waits == 0)
        std::this_thread::yield();
    control.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waits, 1) << "one box is still open";
    control.Resume();
    first.join();
    EXPECT_EQ(waits, 2);

    control.Pause();
    waits = 0;
    std::thread second(wait, 3);
    while (waits == 0)
        std::this_thread::yield();
    control.Stop();
    second.join();
    EXPECT_EQ(waits, -3);
    EXPECT_TRUE(control.WaitWhilePaused() == false);
}

} // namespace
} // namespace vz::test
