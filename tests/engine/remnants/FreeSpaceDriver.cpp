// SPDX-License-Identifier: GPL-3.0-or-later
// Wipes the free space of a folder's file system headless, for tests that
// end the program from outside.
//
//   vz_free_space_driver FOLDER [HALT_AT_BYTES]
//
// With HALT_AT_BYTES, once that much is written the fill thread prints
// "halted" on standard output and waits there for good (until it is killed).
// Exit code 0 when the wipe ended well.
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "words/FreeSpaceWords.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ConsoleHost : public vz::EngineHost {
public:
    void ProcessMessages() override {}
    void Working(const std::string&) override {}
    void Failed(const vz::ShredFailure&) override {}
    int CoverTimes() override { return 1; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: vz_free_space_driver FOLDER [HALT_AT_BYTES]\n");
        return 2;
    }
    ConsoleHost host;
    vz::EngineState state;
    vz::ByteGenerator generator;
    vz::FreeSpaceWipe wipe(host, state, generator);
    if (argc == 3) {
        const unsigned long long haltAt = std::strtoull(argv[2], nullptr, 10);
        wipe.SetStepHook([haltAt](const vz::StepEvent& event) {
            if (event.written < haltAt)
                return;
            std::printf("halted\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
    }
    const vz::FreeSpaceOutcome outcome = wipe.Run(argv[1], 1);
    if (!outcome.Ok())
        std::fprintf(stderr, "%s\n", vz::DescribeFreeSpaceFailure(outcome).c_str());
    return outcome.Ok() ? 0 : 1;
}
