#include "engine/FileShred.h"

#include "engine/ByteGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vz::test {
namespace {

using namespace std::chrono_literals;

// The pass buffers of the files in flight: within their budget whatever the
// files, kept for the next passes, and a wait for one ends with a stop.
TEST(RunControlTest, BuffersStayWithinTheBudgetAndAreKeptForTheNextPass)
{
    ByteGenerator generator;
    RunControl control(generator);
    const std::size_t large = 16u << 20;
    std::vector<RunControl::Buffer> taken(3);
    for (RunControl::Buffer& buffer : taken) {
        ASSERT_TRUE(control.TakeBuffer(large, buffer));
        ASSERT_NE(buffer.data, nullptr);
        buffer.data[large - 1] = 1;  // writable to its end
    }

    // A fourth large buffer waits until one is returned; then it is that one.
    std::atomic<bool> got = false;
    RunControl::Buffer fourth;
    std::thread waiting([&] {
        EXPECT_TRUE(control.TakeBuffer(large, fourth));
        got = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(got) << "a fourth 16 MiB buffer went past the budget";
    // Fresh memory from the system is zero: a mark shows the buffer was kept.
    taken[1].data[0] = 0x5A;
    std::uint8_t* const returned = taken[1].data;
    control.ReturnBuffer(taken[1]);
    waiting.join();
    EXPECT_EQ(fourth.data, returned) << "the returned buffer was not used again";
    EXPECT_EQ(fourth.data[0], 0x5A) << "the returned buffer was not used again";

    // A small file waits too while the budget is spent, and then takes a
    // kept buffer rather than mapping more.
    RunControl::Buffer small;
    std::thread smallWaiting([&] { EXPECT_TRUE(control.TakeBuffer(4096, small)); });
    std::this_thread::sleep_for(20ms);
    std::uint8_t* const returnedFirst = taken[0].data;
    control.ReturnBuffer(taken[0]);
    smallWaiting.join();
    EXPECT_EQ(small.data, returnedFirst);

    // A stop ends a wait for a buffer.
    RunControl::Buffer blocked;
    std::thread stopped([&] { EXPECT_FALSE(control.TakeBuffer(large, blocked)); });
    std::this_thread::sleep_for(20ms);
    control.Stop();
    stopped.join();
    EXPECT_EQ(blocked.data, nullptr);

    for (const RunControl::Buffer& buffer : {taken[2], fourth, small})
        control.ReturnBuffer(buffer);
    control.DropSpareBuffers();
}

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

} // namespace
} // namespace vz::test
