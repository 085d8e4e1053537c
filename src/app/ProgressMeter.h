// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "engine/run/ShredProgress.h"

namespace vz {

// Turns the shredders' reports into the one line of the status bar's second
// panel (PanelProgressText): "Pass 2 of 3 · 46 % · 1.4 GB/s · 0:07 left". The
// speed is taken over the last few seconds, so a disk that slows down shows
// it soon; the time left is told only once a speed is known.
class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    // A new entry begins: the speed starts afresh.
    void Begin(Clock::time_point now);

    // The panel's text for this report.
    std::string Text(const ShredProgress& progress, Clock::time_point now);

private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t written;
    };
    // Bytes per second over the kept samples; negative while too little time has passed.
    double Speed() const;

    std::deque<Sample> samples_;
};

// How much of the entry in progress is done, from 0 to 1: of a file (or a
// free-space fill) its bytes written of all its passes, of a folder its
// files done of those found so far.
double EntryShareDone(const ShredProgress& progress);

} // namespace vz
