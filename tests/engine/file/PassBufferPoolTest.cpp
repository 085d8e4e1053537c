// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/PassBufferPool.h"

#include "engine/file/ByteGenerator.h"
#include "engine/run/RunControl.h"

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
TEST(PassBufferPoolTest, BuffersStayWithinTheBudgetAndAreKeptForTheNextPass)
{
    ByteGenerator generator;
    RunControl control(generator);
    const std::size_t large = 16u << 20;
    std::vector<PassBufferPool::Buffer> taken(3);
    for (PassBufferPool::Buffer& buffer : taken) {
        ASSERT_TRUE(control.buffers.Take(large, buffer));
        ASSERT_NE(buffer.data, nullptr);
        buffer.data[large - 1] = 1;  // writable to its end
    }

    // A fourth large buffer waits until one is returned; then it is that one.
    std::atomic<bool> got = false;
    PassBufferPool::Buffer fourth;
    std::thread waiting([&] {
        EXPECT_TRUE(control.buffers.Take(large, fourth));
        got = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(got) << "a fourth 16 MiB buffer went past the budget";
    // Fresh memory from the system is zero: a mark shows the buffer was kept.
    taken[1].data[0] = 0x5A;
    std::uint8_t* const returned = taken[1].data;
    control.buffers.Return(taken[1]);
    waiting.join();
    EXPECT_EQ(fourth.data, returned) << "the returned buffer was not used again";
    EXPECT_EQ(fourth.data[0], 0x5A) << "the returned buffer was not used again";

    // A small file waits too while the budget is spent, and then takes a
    // kept buffer rather than mapping more.
    PassBufferPool::Buffer small;
    std::thread smallWaiting([&] { EXPECT_TRUE(control.buffers.Take(4096, small)); });
    std::this_thread::sleep_for(20ms);
    std::uint8_t* const returnedFirst = taken[0].data;
    control.buffers.Return(taken[0]);
    smallWaiting.join();
    EXPECT_EQ(small.data, returnedFirst);

    // A stop ends a wait for a buffer.
    PassBufferPool::Buffer blocked;
    std::thread stopped([&] { EXPECT_FALSE(control.buffers.Take(large, blocked)); });
    std::this_thread::sleep_for(20ms);
    control.Stop();
    stopped.join();
    EXPECT_EQ(blocked.data, nullptr);

    for (const PassBufferPool::Buffer& buffer : {taken[2], fourth, small})
        control.buffers.Return(buffer);
    control.buffers.DropSpare();
}

} // namespace
} // namespace vz::test
