// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/ByteGenerator.h"

#include "engine/file/ByteGeneratorPaths.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VZ_X86_VECTOR_PATHS 1
#endif

namespace vz {

namespace generator {

namespace {

constexpr Jump Compose(const Jump& first, const Jump& then)
{
    return Jump{then.multiplier * first.multiplier, then.multiplier * first.increment + then.increment};
}

constexpr Jump ConstexprJumpAhead(std::uint64_t draws)
{
    Jump result{1, 0};
    Jump step{ByteGenerator::kMultiplier, 1};
    while (draws != 0) {
        if (draws & 1)
            result = Compose(result, step);
        step = Compose(step, step);
        draws >>= 1;
    }
    return result;
}

// Jumps of 1..N draws: stream j of a fill starts one draw ahead of stream j-1.
template <std::size_t N>
constexpr std::array<Jump, N> MakeStreamStarts()
{
    std::array<Jump, N> starts{};
    for (std::size_t j = 0; j < N; ++j)
        starts[j] = ConstexprJumpAhead(j + 1);
    return starts;
}

constexpr std::size_t kMaxStreams = 64;
constexpr std::array<Jump, kMaxStreams> kStreamStarts = MakeStreamStarts<kMaxStreams>();

// Below this many bytes, setting up the streams costs more than it saves.
constexpr std::size_t kShortFill = 256;

} // namespace

Jump JumpAhead(std::uint64_t draws) { return ConstexprJumpAhead(draws); }

void FillOneDrawPerByte(std::uint64_t& state, std::uint8_t* out, std::size_t length)
{
    std::uint64_t s = state;
    for (std::size_t i = 0; i < length; ++i) {
        s = s * ByteGenerator::kMultiplier + 1;
        out[i] = ByteOf(s);
    }
    state = s;
}

// Eight streams, each eight draws ahead per step, so that the multiplies of
// one step do not wait on each other. The states are plain locals so that
// they stay in registers (a byte store could otherwise alias an array of
// them), and the loop is kept scalar on purpose: without 64-bit vector
// multiplies, a vectorised version of it is slower than the integer unit.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void FillPortable(std::uint64_t& state, std::uint8_t* out, std::size_t length)
{
    constexpr std::size_t kStreams = 8;
    if (length < kShortFill) {
        FillOneDrawPerByte(state, out, length);
        return;
    }
    std::uint64_t s0 = Apply(kStreamStarts[0], state), s1 = Apply(kStreamStarts[1], state);
    std::uint64_t s2 = Apply(kStreamStarts[2], state), s3 = Apply(kStreamStarts[3], state);
    std::uint64_t s4 = Apply(kStreamStarts[4], state), s5 = Apply(kStreamStarts[5], state);
    std::uint64_t s6 = Apply(kStreamStarts[6], state), s7 = Apply(kStreamStarts[7], state);
    constexpr Jump step = ConstexprJumpAhead(kStreams);
    constexpr std::uint64_t m = step.multiplier;
    constexpr std::uint64_t c = step.increment;

    const std::size_t blocks = length / kStreams;
    std::uint8_t* p = out;
    for (std::size_t b = 0; b < blocks; ++b) {
        p[0] = ByteOf(s0);
        p[1] = ByteOf(s1);
        p[2] = ByteOf(s2);
        p[3] = ByteOf(s3);
        p[4] = ByteOf(s4);
        p[5] = ByteOf(s5);
        p[6] = ByteOf(s6);
        p[7] = ByteOf(s7);
        s0 = m * s0 + c;
        s1 = m * s1 + c;
        s2 = m * s2 + c;
        s3 = m * s3 + c;
        s4 = m * s4 + c;
        s5 = m * s5 + c;
        s6 = m * s6 + c;
        s7 = m * s7 + c;
        p += kStreams;
    }
    const std::size_t done = blocks * kStreams;
    state = Apply(JumpAhead(done), state);
    FillOneDrawPerByte(state, out + done, length - done);
}

#ifdef VZ_X86_VECTOR_PATHS

namespace {

// The vector paths work modulo 2^39, the part of the state that reaches the
// output. Every stream steps a multiple of 32 draws at a time, and the
// multiplier A of such a step is 1 modulo 2^7, so A = 1 + 2^7 B with B below
// 2^32 (mod 2^39), and
//   A * s + C = s + C + 2^7 * (B * s)  (mod 2^39)
// where only the low 32 bits of B * s count: one 32x32->64 multiply
// (vpmuludq) of the low half of the state, a shift and two adds per stream.
// The bits of each 64-bit lane above bit 38 are left to fill with whatever
// the arithmetic puts there; no result depends on them.
constexpr std::uint64_t kBits39 = (std::uint64_t{1} << 39) - 1;

struct Step39 {
    std::uint64_t rest;       // B
    std::uint64_t increment;  // C mod 2^39
};

constexpr Step39 MakeStep39(std::uint64_t draws)
{
    const Jump jump = ConstexprJumpAhead(draws);
    return Step39{((jump.multiplier - 1) & kBits39) >> 7, jump.increment & kBits39};
}

// The vector loops compute exactly this, lane by lane.
constexpr std::uint64_t Advance39(const Step39& step, std::uint64_t s)
{
    return s + step.increment + ((step.rest * (s & 0xFFFFFFFFu)) << 7);
}

template <std::size_t Draws>
constexpr bool Step39Holds()
{
    constexpr Jump jump = ConstexprJumpAhead(Draws);
    constexpr Step39 step = MakeStep39(Draws);
    if ((jump.multiplier & 0x7F) != 1 || step.rest > 0xFFFFFFFFu)
        return false;
    // Lanes carry junk above bit 38, so the states tried here do too.
    for (std::uint64_t s : {0x0ULL, 0x1ULL, 0x015A4E36ULL, 0x7FFFFFFFFFULL, 0xFEDCBA9876543211ULL, ~0x0ULL,
                            0x8000000080000000ULL, 0x0123456789ABCDEFULL})
        if (((Advance39(step, s) ^ (jump.multiplier * s + jump.increment)) & kBits39) != 0)
            return false;
    return true;
}

constexpr std::size_t kAvx2Step = 32;
constexpr std::size_t kAvx512Step = 64;
static_assert(Step39Holds<kAvx2Step>() && Step39Holds<kAvx512Step>());
static_assert(kAvx512Step <= kMaxStreams);

// Registers 2k and 2k+1 hold the streams whose bytes the packs below leave
// at offset 16h + 4k + 2i + e of a 32-byte block, for lane 2h + i of
// register 2k + e: the interleave of an even and an odd register puts their
// lanes side by side, and the packs work within each 128-bit half.
constexpr std::size_t Avx2Offset(std::size_t reg, std::size_t lane)
{
    return 16 * (lane / 2) + 4 * (reg / 2) + 2 * (lane % 2) + reg % 2;
}

__attribute__((target("avx2"))) void FillAvx2(std::uint64_t& state, std::uint8_t* out, std::size_t length)
{
    constexpr std::size_t kRegisters = 8;
    constexpr std::size_t kLanes = 4;
    static_assert(kRegisters * kLanes == kAvx2Step);
    if (length < kShortFill) {
        FillOneDrawPerByte(state, out, length);
        return;
    }

    __m256i s[kRegisters];
    for (std::size_t r = 0; r < kRegisters; ++r) {
        alignas(32) std::uint64_t lanes[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            lanes[j] = Apply(kStreamStarts[Avx2Offset(r, j)], state);
        s[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    constexpr Step39 step = MakeStep39(kAvx2Step);
    const __m256i rest = _mm256_set1_epi64x(static_cast<long long>(step.rest));
    const __m256i increment = _mm256_set1_epi64x(static_cast<long long>(step.increment));
    const __m256i low7 = _mm256_set1_epi32(0x7F);
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));

    const std::size_t blocks = length / kAvx2Step;
    std::uint8_t* p = out;
    for (std::size_t b = 0; b < blocks; ++b) {
        __m256i d[kRegisters / 2];
        // Unrolled here and below so that the states stay in registers
        // rather than in the array.
#pragma GCC unroll 8
        for (std::size_t k = 0; k < kRegisters / 2; ++k) {
            const __m256i even = _mm256_srli_epi64(s[2 * k], 32);
            // Masked to 7 bits, since the packs saturate.
            d[k] = _mm256_and_si256(_mm256_blend_epi32(even, s[2 * k + 1], 0xAA), low7);
        }
        const __m256i words01 = _mm256_packs_epi32(d[0], d[1]);
        const __m256i words23 = _mm256_packs_epi32(d[2], d[3]);
        const __m256i bytes = _mm256_or_si256(_mm256_packus_epi16(words01, words23), top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
        p += kAvx2Step;
#pragma GCC unroll 8
        for (std::size_t r = 0; r < kRegisters; ++r) {
            const __m256i product = _mm256_slli_epi64(_mm256_mul_epu32(s[r], rest), 7);
            s[r] = _mm256_add_epi64(_mm256_add_epi64(s[r], increment), product);
        }
    }
    const std::size_t done = blocks * kAvx2Step;
    state = Apply(JumpAhead(done), state);
    FillOneDrawPerByte(state, out + done, length - done);
}

// The SSE2 path, for x86 processors without AVX2: the same step on two lanes
// per register, sixteen registers for the 32 streams. Registers 2k and 2k+1
// give the bytes at offsets 4k..4k+3 of a 32-byte block, the even register's
// two lanes first.
constexpr std::size_t Sse2Offset(std::size_t reg, std::size_t lane)
{
    return 4 * (reg / 2) + 2 * (reg % 2) + lane;
}

__attribute__((target("sse2"))) void FillSse2(std::uint64_t& state, std::uint8_t* out, std::size_t length)
{
    constexpr std::size_t kRegisters = 16;
    constexpr std::size_t kLanes = 2;
    static_assert(kRegisters * kLanes == kAvx2Step);
    if (length < kShortFill) {
        FillOneDrawPerByte(state, out, length);
        return;
    }

    __m128i s[kRegisters];
    for (std::size_t r = 0; r < kRegisters; ++r) {
        alignas(16) std::uint64_t lanes[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            lanes[j] = Apply(kStreamStarts[Sse2Offset(r, j)], state);
        s[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    constexpr Step39 step = MakeStep39(kAvx2Step);
    const __m128i rest = _mm_set1_epi64x(static_cast<long long>(step.rest));
    const __m128i increment = _mm_set1_epi64x(static_cast<long long>(step.increment));
    const __m128i low7 = _mm_set1_epi32(0x7F);
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));

    const std::size_t blocks = length / kAvx2Step;
    std::uint8_t* p = out;
    for (std::size_t b = 0; b < blocks; ++b) {
        __m128i d[kRegisters / 2];
        // Unrolled here and below so that the states stay in registers
        // rather than in the array.
#pragma GCC unroll 16
        for (std::size_t k = 0; k < kRegisters / 2; ++k) {
            // Bits 32..63 of both lanes of each register, side by side.
            const __m128 high = _mm_shuffle_ps(_mm_castsi128_ps(s[2 * k]), _mm_castsi128_ps(s[2 * k + 1]),
                                               _MM_SHUFFLE(3, 1, 3, 1));
            // Masked to 7 bits, since the packs saturate.
            d[k] = _mm_and_si128(_mm_castps_si128(high), low7);
        }
#pragma GCC unroll 2
        for (std::size_t h = 0; h < 2; ++h) {
            const __m128i words01 = _mm_packs_epi32(d[4 * h], d[4 * h + 1]);
            const __m128i words23 = _mm_packs_epi32(d[4 * h + 2], d[4 * h + 3]);
            const __m128i bytes = _mm_or_si128(_mm_packus_epi16(words01, words23), top);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * h), bytes);
        }
        p += kAvx2Step;
#pragma GCC unroll 16
        for (std::size_t r = 0; r < kRegisters; ++r) {
            const __m128i product = _mm_slli_epi64(_mm_mul_epu32(s[r], rest), 7);
            s[r] = _mm_add_epi64(_mm_add_epi64(s[r], increment), product);
        }
    }
    const std::size_t done = blocks * kAvx2Step;
    state = Apply(JumpAhead(done), state);
    FillOneDrawPerByte(state, out + done, length - done);
}

// In the AVX-512 path register 2k holds in its 64-bit lane j the stream of
// draw 16k + 2j, register 2k+1 that of draw 16k + 2j + 1. Taking the high
// half of the odd registers' lanes and the shifted high half of the even ones
// interleaves them into 32-bit slots that already lie in draw order.

// GCC 12's own AVX-512 intrinsics trip its uninitialised-use warning (their
// "undefined" pass-through operand); the code here reads nothing uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

__attribute__((target("avx512f"))) void FillAvx512(std::uint64_t& state, std::uint8_t* out, std::size_t length)
{
    constexpr std::size_t kLanes = 8;
    constexpr std::size_t kRegisters = 8;
    static_assert(kLanes * kRegisters == kAvx512Step);
    if (length < kShortFill) {
        FillOneDrawPerByte(state, out, length);
        return;
    }

    __m512i s[kRegisters];
    for (std::size_t r = 0; r < kRegisters; ++r) {
        alignas(64) std::uint64_t lanes[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            lanes[j] = Apply(kStreamStarts[2 * kLanes * (r / 2) + 2 * j + (r & 1)], state);
        s[r] = _mm512_load_si512(lanes);
    }
    constexpr Step39 step = MakeStep39(kAvx512Step);
    const __m512i rest = _mm512_set1_epi64(static_cast<long long>(step.rest));
    const __m512i increment = _mm512_set1_epi64(static_cast<long long>(step.increment));
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));

    const std::size_t blocks = length / kAvx512Step;
    std::uint8_t* p = out;
    for (std::size_t b = 0; b < blocks; ++b) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < kRegisters / 2; ++k) {
            const __m512i even = _mm512_srli_epi64(s[2 * k], 32);
            const __m512i slots = _mm512_mask_blend_epi32(0xAAAA, even, s[2 * k + 1]);
            // Truncating to bytes keeps bits 32..39 of each state; bit 39 is
            // then replaced by the top bit that every overwrite byte has.
            const __m128i bytes = _mm_or_si128(_mm512_cvtepi32_epi8(slots), top);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), bytes);
        }
        p += kAvx512Step;
#pragma GCC unroll 8
        for (std::size_t r = 0; r < kRegisters; ++r) {
            const __m512i product = _mm512_slli_epi64(_mm512_mul_epu32(s[r], rest), 7);
            s[r] = _mm512_add_epi64(_mm512_add_epi64(s[r], increment), product);
        }
    }
    const std::size_t done = blocks * kAvx512Step;
    state = Apply(JumpAhead(done), state);
    FillOneDrawPerByte(state, out + done, length - done);
}

#pragma GCC diagnostic pop

bool HasSse2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}

bool HasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool HasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

} // namespace

#endif // VZ_X86_VECTOR_PATHS

const std::vector<FillPath>& FillPaths()
{
    static const std::vector<FillPath> paths = [] {
        std::vector<FillPath> list{
            {"one-draw-per-byte", &FillOneDrawPerByte, true},
            {"portable", &FillPortable, true},
        };
#ifdef VZ_X86_VECTOR_PATHS
        list.push_back({"sse2", &FillSse2, HasSse2()});
        list.push_back({"avx2", &FillAvx2, HasAvx2()});
        list.push_back({"avx512", &FillAvx512, HasAvx512()});
#endif
        return list;
    }();
    return paths;
}

FillFunction BestFill()
{
    static const FillFunction best = [] {
        FillFunction chosen = &FillPortable;
        for (const FillPath& path : FillPaths())
            if (path.supported)
                chosen = path.fill;
        return chosen;
    }();
    return best;
}

} // namespace generator

std::uint32_t ByteGenerator::LongRandom()
{
    state_ = state_ * kMultiplier + 1;
    return static_cast<std::uint32_t>(state_ >> 32) & 0x7FFFFFFFu;
}

void ByteGenerator::Fill(std::uint8_t* out, std::size_t length)
{
    generator::BestFill()(state_, out, length);
}

void ByteGenerator::Skip(std::uint64_t draws)
{
    state_ = generator::Apply(generator::JumpAhead(draws), state_);
}

} // namespace vz
