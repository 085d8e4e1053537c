// SPDX-License-Identifier: GPL-3.0-or-later
// vz_walk_bench: the folder walk at depth against the same work side by side.
// Each round builds, outside the timed part, four trees of `count` entries
// each and times one ShredFolder of each, in alternation:
//
//   deep-folders   count folders nested one in the other
//   flat-folders   count empty folders side by side in one folder
//   deep-files     count folders nested, each holding one small file
//   flat-files     count small files side by side in one folder
//
//   vz_walk_bench [--count N] [--rounds R] [--passes P] [--dir FOLDER]
//
// Prints the median seconds of each and the ratios deep/flat. The trees are
// made through folder handles, since their paths are far longer than any
// path call takes.
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/run/Shredder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

class QuietHost : public vz::EngineHost {
public:
    explicit QuietHost(int passes) : passes_(passes) {}
    int boxes = 0;
    void ProcessMessages() override {}
    void Working(const std::string&) override {}
    void Failed(const vz::ShredFailure& failure) override
    {
        if (++boxes <= 3)
            std::fprintf(stderr, "failed: %.200s: %.200s\n", failure.path.c_str(), failure.reason.c_str());
    }
    int CoverTimes() override { return passes_; }

private:
    int passes_;
};

bool WriteSmallFile(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "0123456789abcdef", 16) == 16;
    ::close(fd);
    return ok;
}

bool MakeTree(const std::string& root, const std::string& kind, int count)
{
    if (::mkdir(root.c_str(), 0700) != 0)
        return false;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        if (kind == "flat-files") {
            ok = WriteSmallFile(fd, ("f" + std::to_string(i)).c_str());
        } else if (kind == "flat-folders") {
            ok = ::mkdirat(fd, ("d" + std::to_string(i)).c_str(), 0700) == 0;
        } else {
            ok = ::mkdirat(fd, "d", 0700) == 0;
            const int next = ok ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
            ok = fd >= 0 && (kind != "deep-files" || WriteSmallFile(fd, "f"));
        }
    }
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    ::sync();
    return ok;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Usage()
{
    std::fprintf(stderr, "usage: vz_walk_bench [--count N] [--rounds R] [--passes P] [--dir FOLDER]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int count = 10000;
    int rounds = 3;
    int passes = 1;
    std::string base = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (arg == "--count")
            count = std::atoi(value.c_str());
        else if (arg == "--rounds")
            rounds = std::atoi(value.c_str());
        else if (arg == "--passes")
            passes = std::atoi(value.c_str());
        else if (arg == "--dir")
            base = value;
        else
            return Usage();
    }
    if (count <= 0 || rounds <= 0)
        return Usage();

    const std::vector<std::string> kinds = {"deep-folders", "flat-folders", "deep-files", "flat-files"};
    std::map<std::string, std::vector<double>> seconds;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& kind : kinds) {
            const std::string root = base + "/vz-walk-bench-" + std::to_string(::getpid()) + "-" + kind;
            if (!MakeTree(root, kind, count)) {
                std::fprintf(stderr, "vz_walk_bench: cannot make %s\n", root.c_str());
                return 1;
            }
            QuietHost host(passes);
            vz::EngineState state;
            vz::ByteGenerator generator;
            vz::Shredder shredder(host, state, generator);
            state.Wiping = true;
            const auto start = std::chrono::steady_clock::now();
            const bool removed = shredder.ShredFolder(root);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!removed) {
                std::fprintf(stderr, "vz_walk_bench: %s was not removed\n", root.c_str());
                return 1;
            }
            seconds[kind].push_back(elapsed);
            std::fprintf(stderr, "round %d %-13s %.3f s\n", round + 1, kind.c_str(), elapsed);
        }
    }
    std::printf("count=%d rounds=%d passes=%d\n", count, rounds, passes);
    for (const std::string& kind : kinds)
        std::printf("%-13s median %.3f s\n", kind.c_str(), Median(seconds[kind]));
    std::printf("deep-folders/flat-folders %.2f\n", Median(seconds["deep-folders"]) / Median(seconds["flat-folders"]));
    std::printf("deep-files/flat-files %.2f\n", Median(seconds["deep-files"]) / Median(seconds["flat-files"]));
    return 0;
}
