// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vz {

// The wipe engine's process-wide state. One object, owned by the main window
// (tests create their own), read and written on the GUI thread only.
struct EngineState {
    bool Wiping = false;          // a run is in progress
    bool StopRequested = false;   // the user asked the running wipe to stop
    std::int32_t WipedCount = 0;  // files deleted by the current or the last run
};

} // namespace vz
