// SPDX-License-Identifier: GPL-3.0-or-later
#include "StopSignals.h"

#include "platform/Translate.h"

#include <csignal>

namespace vz::cli {

namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void OnStopSignal(int signal)
{
    if (received != 0) {
        // Asked twice: the default action of the signal, now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = signal;
}

} // namespace

void StopSignals::Install()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no file or folder step fails with EINTR because of the stop.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignals::Received() { return received; }

const char* StopSignals::Name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return N_("a signal");
    }
}

} // namespace vz::cli
