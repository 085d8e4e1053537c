// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/RunControl.h"

#include "engine/file/ByteGenerator.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vz::test
