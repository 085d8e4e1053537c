// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ways the byte generator can compute its bytes. Every path yields exactly
// the bytes of successive draws and leaves the state where that many draws
// would leave it; they differ only in speed. ByteGenerator::Fill picks the
// fastest one the processor has; tests and benchmarks reach each one here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vz::generator {

// The state after n draws from state s is multiplier * s + increment (mod 2^64).
struct Jump {
    std::uint64_t multiplier;
    std::uint64_t increment;
};

Jump JumpAhead(std::uint64_t draws);

inline std::uint64_t Apply(const Jump& jump, std::uint64_t state)
{
    return jump.multiplier * state + jump.increment;
}

// The overwrite byte of the state reached by a draw: 0x80 | bits 32..38.
inline std::uint8_t ByteOf(std::uint64_t state)
{
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(state >> 32) | 0x80u);
}

using FillFunction = void (*)(std::uint64_t& state, std::uint8_t* out, std::size_t length);

// One dependent multiply per byte: the definition the other paths are held to.
void FillOneDrawPerByte(std::uint64_t& state, std::uint8_t* out, std::size_t length);

// Several independent scalar streams; any processor.
void FillPortable(std::uint64_t& state, std::uint8_t* out, std::size_t length);

struct FillPath {
    const char* name;     // "one-draw-per-byte", "portable", "sse2", "avx2", "avx512"
    FillFunction fill;
    bool supported;       // the processor can run it
};

// Every path built into the program, slowest first.
const std::vector<FillPath>& FillPaths();

// The fastest supported path.
FillFunction BestFill();

} // namespace vz::generator
