// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/ByteGenerator.h"
#include "engine/file/ByteGeneratorPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vz::test {
namespace {

// The definition, written out independently of the program's code: one draw
// per byte, state <- state * 0x0000015A00004E35 + 1, byte 0x80 | (r & 0x7F)
// where r is bits 32..62 of the new state.
std::vector<std::uint8_t> Reference(std::uint64_t& state, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 0x0000015A00004E35ULL + 1;
        const std::uint32_t r = static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu;
        bytes[i] = static_cast<std::uint8_t>(0x80 | (r & 0x7F));
    }
    return bytes;
}

// Index of the first differing byte, or -1: a readable failure for megabytes.
long long FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size())
        return static_cast<long long>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return -1;
}

TEST(ByteGenerator, FreshGeneratorStartsWithTheKnownBytes)
{
    ByteGenerator generator;
    std::vector<std::uint8_t> bytes(8);
    generator.Fill(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xE5, 0x9C, 0xFA, 0xB8, 0xB8, 0xA3, 0xEC, 0x9E}));
}

TEST(ByteGenerator, LongRandomIsTheHighBitsOfTheFullSixtyFourBitState)
{
    ByteGenerator generator;
    std::uint64_t state = 0x00000000015A4E36ULL;
    for (int i = 0; i < 1000; ++i) {
        state = state * 0x0000015A00004E35ULL + 1;
        ASSERT_EQ(generator.LongRandom(), static_cast<std::uint32_t>(state >> 32) & 0x7FFFFFFFu) << "draw " << i;
        ASSERT_EQ(generator.State(), state);
    }
    // A state with bits set everywhere: the multiply must wrap at 2^64, not
    // be done in 32 bits, and the result keeps bit 63 out.
    generator.SetState(0xFFFFFFFFFFFFFFFFULL);
    const std::uint64_t next = 0xFFFFFFFFFFFFFFFFULL * 0x0000015A00004E35ULL + 1;
    EXPECT_EQ(generator.LongRandom(), static_cast<std::uint32_t>(next >> 32) & 0x7FFFFFFFu);
    EXPECT_EQ(generator.State(), next);
}

TEST(ByteGenerator, DrawsAndFillShareOneSequence)
{
    ByteGenerator mixed;
    std::uint64_t state = ByteGenerator::kInitialState;
    const std::vector<std::uint8_t> expected = Reference(state, 3000);

    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> piece(1000);
    mixed.Fill(piece.data(), 1000);
    got.insert(got.end(), piece.begin(), piece.end());
    for (int i = 0; i < 1000; ++i)
        got.push_back(static_cast<std::uint8_t>(0x80 | (mixed.LongRandom() & 0x7F)));
    mixed.Fill(piece.data(), 1000);
    got.insert(got.end(), piece.begin(), piece.end());

    EXPECT_EQ(FirstDifference(got, expected), -1);
    EXPECT_EQ(mixed.State(), state);
}

TEST(ByteGenerator, JumpAheadEqualsThatManyDraws)
{
    for (std::uint64_t n : {0ULL, 1ULL, 2ULL, 31ULL, 64ULL, 1000003ULL}) {
        std::uint64_t state = 0x0123456789ABCDEFULL;
        const std::uint64_t start = state;
        Reference(state, n);
        EXPECT_EQ(generator::Apply(generator::JumpAhead(n), start), state) << n << " draws";
    }
}

// Every fill path against the definition. Lengths and split points are odd
// so that each path's block size, its tail and its stream set-up at an
// arbitrary position in the sequence all get exercised.
class FillPathTest : public ::testing::TestWithParam<std::string> {
protected:
    generator::FillFunction Path()
    {
        for (const generator::FillPath& path : generator::FillPaths())
            if (GetParam() == path.name) {
                if (!path.supported)
                    return nullptr;
                return path.fill;
            }
        ADD_FAILURE() << "no fill path named " << GetParam();
        return nullptr;
    }
};

TEST_P(FillPathTest, OneLongFillEqualsTheDefinition)
{
    const generator::FillFunction fill = Path();
    if (fill == nullptr)
        GTEST_SKIP() << GetParam() << " is not supported by this processor";

    const std::size_t length = 3 * 1024 * 1024 + 77;
    std::uint64_t expectedState = ByteGenerator::kInitialState;
    const std::vector<std::uint8_t> expected = Reference(expectedState, length);

    std::uint64_t state = ByteGenerator::kInitialState;
    std::vector<std::uint8_t> got(length);
    fill(state, got.data(), length);
    EXPECT_EQ(FirstDifference(got, expected), -1);
    EXPECT_EQ(state, expectedState);
}

TEST_P(FillPathTest, FillsSplitAtArbitraryPointsEqualOneFill)
{
    const generator::FillFunction fill = Path();
    if (fill == nullptr)
        GTEST_SKIP() << GetParam() << " is not supported by this processor";

    // Short pieces, pieces just around the block sizes, and long ones.
    const std::vector<std::size_t> pieces{1, 7, 255, 256, 257, 31, 33, 63, 65, 4099, 65536, 3, 100003, 513, 0, 1 << 20};
    std::size_t total = 0;
    for (std::size_t piece : pieces)
        total += piece;

    // Start off the fresh state too, at a state with all bits in use.
    for (std::uint64_t start : {std::uint64_t{ByteGenerator::kInitialState}, std::uint64_t{0xFEDCBA9876543211ULL}}) {
        std::uint64_t expectedState = start;
        const std::vector<std::uint8_t> expected = Reference(expectedState, total);

        std::uint64_t state = start;
        std::vector<std::uint8_t> got(total + 1, 0x00);
        std::size_t at = 0;
        for (std::size_t piece : pieces) {
            fill(state, got.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(got[total], 0x00) << "wrote past the end";
        got.pop_back();
        EXPECT_EQ(FirstDifference(got, expected), -1) << "start state " << start;
        EXPECT_EQ(state, expectedState);
    }
}

TEST_P(FillPathTest, UnalignedOutputEqualsTheDefinition)
{
    const generator::FillFunction fill = Path();
    if (fill == nullptr)
        GTEST_SKIP() << GetParam() << " is not supported by this processor";

    const std::size_t length = 10007;
    std::uint64_t expectedState = 42;
    const std::vector<std::uint8_t> expected = Reference(expectedState, length);
    std::vector<std::uint8_t> buffer(length + 3);
    std::uint64_t state = 42;
    fill(state, buffer.data() + 3, length);
    EXPECT_EQ(FirstDifference(std::vector<std::uint8_t>(buffer.begin() + 3, buffer.end()), expected), -1);
}

// Lengths on either side of where a path switches from the plain loop to its
// streams (256 bytes) and of its block sizes (8, 32 and 64 bytes), so that a
// whole number of blocks, one byte short of one and one byte over all get
// checked, each by itself and with guard bytes on both sides. The start
// states set the state's bits above those that reach the bytes, which the
// vector paths leave to fill with junk.
TEST_P(FillPathTest, LengthsAroundTheBlockSizesEqualTheDefinition)
{
    const generator::FillFunction fill = Path();
    if (fill == nullptr)
        GTEST_SKIP() << GetParam() << " is not supported by this processor";

    const std::size_t lengths[] = {0,   1,   7,   8,   9,   31,  32,  33,  63,  64,  65,  255, 256,
                                   257, 263, 264, 265, 287, 288, 289, 319, 320, 321, 383, 384, 385,
                                   511, 512, 513, 575, 576, 577, 1023, 1024, 1025};
    const std::uint64_t starts[] = {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFF8000000000ULL, 0x0000007FFFFFFFFFULL, 0x1ULL};
    constexpr std::size_t kGuard = 64;
    for (std::uint64_t start : starts)
        for (std::size_t length : lengths) {
            std::uint64_t expectedState = start;
            const std::vector<std::uint8_t> expected = Reference(expectedState, length);

            std::vector<std::uint8_t> buffer(length + 2 * kGuard, 0x5A);
            std::uint64_t state = start;
            fill(state, buffer.data() + kGuard, length);
            const std::vector<std::uint8_t> got(buffer.begin() + kGuard, buffer.begin() + kGuard + length);
            EXPECT_EQ(FirstDifference(got, expected), -1) << "length " << length << ", start " << start;
            EXPECT_EQ(state, expectedState) << "length " << length << ", start " << start;
            for (std::size_t i = 0; i < kGuard; ++i) {
                ASSERT_EQ(buffer[i], 0x5A) << "wrote before the start, length " << length;
                ASSERT_EQ(buffer[kGuard + length + i], 0x5A) << "wrote past the end, length " << length;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FillPathTest,
                         ::testing::Values("one-draw-per-byte", "portable", "sse2", "avx2", "avx512"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST(ByteGenerator, EveryBuiltPathIsTested)
{
    for (const generator::FillPath& path : generator::FillPaths()) {
        const std::string name = path.name;
        EXPECT_TRUE(name == "one-draw-per-byte" || name == "portable" || name == "sse2" || name == "avx2" ||
                    name == "avx512")
            << name << " has no test";
    }
}

} // namespace
} // namespace vz::test
