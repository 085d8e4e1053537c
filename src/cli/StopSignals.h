// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SIGINT and SIGTERM ask the running shred to stop, as the window's Stop
// command does: the handler only records the signal, and the engine host
// turns it into StopRequested at the engine's next pump. A second signal
// while the stop is on its way ends the program at once, as a user pressing
// Ctrl+C again expects.

namespace vz::cli {

class StopSignals {
public:
    // Installs the handlers (and ignores SIGPIPE, so that a closed stderr
    // cannot kill the program in the middle of a pass). Once per process.
    static void Install();

    // The signal that asked for the stop, or 0.
    static int Received();

    static const char* Name(int signal);
};

} // namespace vz::cli
