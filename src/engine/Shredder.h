#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteGenerator.h"
#include "EngineHost.h"
#include "EngineState.h"

namespace vz {

// Destroys files and folder trees: overwrite passes, cover name, delete.
class Shredder {
public:
    Shredder(EngineHost& host, EngineState& state, ByteGenerator& generator);

    // One overwrite of the whole file, flushed to the device. True when the
    // full pass was written and synced and the file closed.
    bool OverwritePass(const std::string& path);

    // The passes, then the cover name, rename and delete. True when the file
    // is gone. Shows "<path>  is using or cannot be removed." on failure
    // unless a stop was requested.
    bool ShredFile(const std::string& path, int passes);

    // Depth first: every file and subfolder, then the folder itself under its
    // cover name. True when the folder was removed.
    bool ShredFolder(const std::string& path);

    // How long the engine may go without pumping the window's events.
    void SetPumpInterval(std::chrono::nanoseconds interval) { pumpInterval_ = interval; }

private:
    // Pumps the window's events when pumpInterval_ has passed since the last pump.
    void PumpIfDue();
    void Pump();
    // Fills out with the next bytes of the sequence, checking the pump clock
    // every slice. False when a stop was requested meanwhile.
    bool Generate(std::uint8_t* out, std::size_t length);
    // Frees a large file's blocks a piece at a time, serving the window
    // between the pieces, so that its delete does not hold the window.
    void ShrinkInSteps(const std::string& path);

    EngineHost& host_;
    EngineState& state_;
    ByteGenerator& generator_;
    std::chrono::nanoseconds pumpInterval_ = std::chrono::milliseconds(10);
    std::chrono::steady_clock::time_point lastPump_{};
};

} // namespace vz
