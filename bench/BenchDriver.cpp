// SPDX-License-Identifier: GPL-3.0-or-later
// vz_bench_driver: shreds files and folders headless, through the same
// ShredFile and ShredFolder that the window calls (and wipes the free space
// of a drive as the window does), and reports how long it took and how long
// the engine went without pumping the event queue.
//
//   vz_bench_driver [--passes N] [--pump-interval-ms MS] [--files-in-flight N]
//                   [--no-verify] [--flush-together] (--file PATH | --folder PATH | --free-space PATH)...
//
// --files-in-flight sets how many files of a folder are shredded at once
// (Shredder::SetFilesInFlight; the engine's own default when not given).
// --no-verify leaves out the read-back of the last pass (Shredder::SetVerify),
// --flush-together makes the small files in flight flush their passes with
// one flush of the file system per wave (Shredder::SetFlushTogether).
// Prints one line of key=value pairs; exit code 0 when everything was removed.
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "engine/run/Shredder.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Pumps nothing; remembers the longest stretch between two pumps, counting
// from the start of the run and up to its end.
class GapHost : public vz::EngineHost {
public:
    explicit GapHost(int passes) : passes_(passes) {}

    void Start() { last_ = Clock::now(); }
    void Finish() { Note(); }

    void ProcessMessages() override
    {
        ++pumps_;
        Note();
    }
    void Working(const std::string&) override {}
    void Failed(const vz::ShredFailure& failure) override
    {
        std::fprintf(stderr, "failed: %s: %s\n", failure.path.c_str(), failure.reason.c_str());
    }
    int CoverTimes() override { return passes_; }

    long long Pumps() const { return pumps_; }
    double LongestGapMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

private:
    void Note()
    {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    int passes_;
    long long pumps_ = 0;
    Clock::time_point last_{};
    Clock::duration longest_{};
};

int Usage()
{
    std::fprintf(stderr, "usage: vz_bench_driver [--passes N] [--pump-interval-ms MS] [--files-in-flight N] "
                         "[--no-verify] [--flush-together] (--file PATH | --folder PATH | --free-space PATH)...\n");
    return 2;
}

// A count of at least 1, all digits: a typo must not quietly measure the
// engine at some other setting than the one the table says.
std::optional<std::size_t> ParseCount(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto count = static_cast<std::size_t>(std::stoul(text));
    if (count == 0)
        return std::nullopt;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    int passes = 3;
    double pumpIntervalMs = 10;
    std::optional<std::size_t> filesInFlight;
    bool verify = true;
    bool flushTogether = false;
    enum class Kind { File, Folder, FreeSpace };
    std::vector<std::pair<Kind, std::string>> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-verify") {
            verify = false;
            continue;
        }
        if (arg == "--flush-together") {
            flushTogether = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (arg == "--passes")
            passes = std::atoi(value.c_str());
        else if (arg == "--pump-interval-ms")
            pumpIntervalMs = std::atof(value.c_str());
        else if (arg == "--files-in-flight") {
            filesInFlight = ParseCount(value);
            if (!filesInFlight) {
                std::fprintf(stderr, "vz_bench_driver: --files-in-flight needs a count of at least 1, not '%s'\n",
                             value.c_str());
                return Usage();
            }
        } else if (arg == "--file")
            targets.emplace_back(Kind::File, value);
        else if (arg == "--folder")
            targets.emplace_back(Kind::Folder, value);
        else if (arg == "--free-space")
            targets.emplace_back(Kind::FreeSpace, value);
        else
            return Usage();
    }
    if (targets.empty())
        return Usage();

    GapHost host(passes);
    vz::EngineState state;
    vz::ByteGenerator generator;
    vz::Shredder shredder(host, state, generator);
    vz::FreeSpaceWipe freeSpace(host, state, generator);
    const auto pumpInterval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(pumpIntervalMs));
    shredder.SetPumpInterval(pumpInterval);
    freeSpace.SetPumpInterval(pumpInterval);
    if (filesInFlight)
        shredder.SetFilesInFlight(*filesInFlight);
    shredder.SetVerify(verify);
    shredder.SetFlushTogether(flushTogether);

    state.Wiping = true;
    bool all = true;
    const Clock::time_point start = Clock::now();
    host.Start();
    for (const auto& [kind, path] : targets) {
        switch (kind) {
        case Kind::File: all = shredder.ShredFile(path, passes) && all; break;
        case Kind::Folder: all = shredder.ShredFolder(path) && all; break;
        case Kind::FreeSpace: all = freeSpace.Run(path, std::max(passes, 1)).Ok() && all; break;
        }
    }
    host.Finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.Wiping = false;

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("removed=%d wiped=%d seconds=%.3f pumps=%lld max_gap_ms=%.2f peak_rss_kib=%ld\n", all ? 1 : 0,
                static_cast<int>(state.WipedCount), seconds, host.Pumps(), host.LongestGapMs(), usage.ru_maxrss);
    return all ? 0 : 1;
}
