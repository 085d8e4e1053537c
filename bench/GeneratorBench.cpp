// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes per second of every fill path the program has, at the size the
// shredder fills at a time (64 KiB, cache-resident) and at a size that
// streams through memory (16 MiB).
#include "engine/file/ByteGenerator.h"
#include "engine/file/ByteGeneratorPaths.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Times one fill path. Its own state starts at kInitialState and is carried from one iteration to
// the next, so every iteration fills from where the last one stopped rather than repeating the
// same bytes.
void FillBench(benchmark::State& state, vz::generator::FillFunction fill)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    std::uint64_t generatorState = vz::ByteGenerator::kInitialState;
    for (auto _ : state) {
        fill(generatorState, buffer.data(), buffer.size());
        // Without DoNotOptimize and ClobberMemory, the compiler could drop fills into a buffer
        // nobody reads, and the timing would show nothing.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Throughput is iterations times buffer size: for example, 1000 iterations at 64 KiB count
    // 65,536,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Goes through ByteGenerator::Fill, which is the same public call a caller makes, whatever path it
// takes inside.
void ChosenFillBench(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    vz::ByteGenerator generator;
    for (auto _ : state) {
        generator.Fill(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

int main(int argc, char** argv)
{
    for (const vz::generator::FillPath& path : vz::generator::FillPaths()) {
        // Paths this machine cannot run are not registered at all.
        if (!path.supported)
            continue;
        // 64 << 10 is 65,536 bytes and 16 << 20 is 16,777,216 bytes.
        benchmark::RegisterBenchmark((std::string("Fill/") + path.name).c_str(), FillBench, path.fill)
            ->Arg(64 << 10)
            ->Arg(16 << 20);
    }
    benchmark::RegisterBenchmark("Fill/chosen", ChosenFillBench)->Arg(64 << 10)->Arg(16 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
