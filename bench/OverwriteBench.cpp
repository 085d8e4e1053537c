// SPDX-License-Identifier: GPL-3.0-or-later
// One OverwritePass (generate, write, fdatasync) on a real file. The file
// lives in a fresh folder under $VZ_BENCH_DIR, or under the current folder,
// so that it is on the disk being measured rather than in a RAM file system.
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/run/Shredder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class QuietHost : public vz::EngineHost {
public:
    void ProcessMessages() override {}
    void Working(const std::string&) override {}
    void Failed(const vz::ShredFailure&) override {}
    int CoverTimes() override { return 1; }
};

std::string WorkFolder()
{
    static const std::string folder = [] {
        const char* base = std::getenv("VZ_BENCH_DIR");
        std::string pattern = std::string(base && *base ? base : ".") + "/vz-overwrite-bench.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            std::abort();
        return std::string(name.data());
    }();
    return folder;
}

void OverwritePassBench(benchmark::State& state)
{
    const std::string path = WorkFolder() + "/file";
    const auto size = static_cast<std::size_t>(state.range(0));
    {
        // Allocated blocks, as a real file to be shredded has them.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> zeros(1 << 20, 'z');
        for (std::size_t at = 0; at < size; at += zeros.size())
            if (::write(fd, zeros.data(), std::min(zeros.size(), size - at)) < 0)
                std::abort();
        ::fsync(fd);
        ::close(fd);
    }
    QuietHost host;
    vz::EngineState engineState;
    vz::ByteGenerator generator;
    vz::Shredder shredder(host, engineState, generator);
    for (auto _ : state) {
        if (!shredder.OverwritePass(path))
            state.SkipWithError("the pass failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    ::unlink(path.c_str());
}

BENCHMARK(OverwritePassBench)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::rmdir(WorkFolder().c_str());
    return 0;
}
