// SPDX-License-Identifier: GPL-3.0-or-later
// Shreds one folder headless through Shredder::ShredFolder, one pass per
// file, for tests that watch the program from outside (under strace).
//
//   vz_shred_folder_driver FOLDER
//
// Boxes go to standard error. Exit code 0 when the folder is gone.
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/run/Shredder.h"
#include "app/RunBoxes.h"

#include <cstdio>
#include <string>

namespace {

class ConsoleHost : public vz::EngineHost {
public:
    void ProcessMessages() override {}
    void Working(const std::string&) override {}
    void Failed(const vz::ShredFailure& failure) override
    {
        const vz::RunBox box = vz::FailureBox(failure);
        std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    }
    int CoverTimes() override { return 1; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vz_shred_folder_driver FOLDER\n");
        return 2;
    }
    ConsoleHost host;
    vz::EngineState state;
    vz::ByteGenerator generator;
    vz::Shredder shredder(host, state, generator);
    state.Wiping = true;
    return shredder.ShredFolder(argv[1]) ? 0 : 1;
}
