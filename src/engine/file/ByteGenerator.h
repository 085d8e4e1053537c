// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vz {

// The overwrite bytes: a 64-bit linear congruential generator
//   state <- state * 0x0000015A00004E35 + 1 (mod 2^64)
// and one byte per draw, 0x80 | (bits 32..38 of the new state). A fresh
// generator starts at 0x015A4E36, so its first bytes are E5 9C FA B8 B8 A3 EC 9E.
// Fill yields exactly the bytes of successive draws, whatever path computes them.
class ByteGenerator {
public:
    static constexpr std::uint64_t kInitialState = 0x00000000015A4E36ULL;
    static constexpr std::uint64_t kMultiplier = 0x0000015A00004E35ULL;

    // One draw: advances the state and returns bits 32..62 of the new state.
    std::uint32_t LongRandom();

    // The next length overwrite bytes of the sequence.
    void Fill(std::uint8_t* out, std::size_t length);

    // Moves past draws draws at once, as Fill of that many bytes would.
    void Skip(std::uint64_t draws);

    std::uint64_t State() const { return state_; }
    void SetState(std::uint64_t state) { state_ = state; }

private:
    std::uint64_t state_ = kInitialState;
};

} // namespace vz
