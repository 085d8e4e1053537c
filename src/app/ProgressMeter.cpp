// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgressMeter.h"

#include "words/ProgressText.h"

#include <algorithm>

namespace vz {

namespace {

// The speed is measured over about this much of the recent past; a shorter
// window jumps with every flush, a longer one is slow to show a change.
constexpr std::chrono::milliseconds kSpeedWindow{3000};
// Less than this and the rate says more about one write than about the disk.
constexpr std::chrono::milliseconds kLeastForSpeed{500};
// Samples closer together than this add nothing but memory.
constexpr std::chrono::milliseconds kSampleSpacing{100};

} // namespace

void ProgressMeter::Begin(Clock::time_point now)
{
    samples_.clear();
    samples_.push_back({now, 0});
}

double ProgressMeter::Speed() const
{
    if (samples_.size() < 2)
        return -1;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const auto span = last.time - first.time;
    if (span < kLeastForSpeed || last.written < first.written)
        return -1;
    return static_cast<double>(last.written - first.written) / std::chrono::duration<double>(span).count();
}

std::string ProgressMeter::Text(const ShredProgress& progress, Clock::time_point now)
{
    if (samples_.empty() || samples_.back().written > progress.entryWritten)
        Begin(now);
    if (now - samples_.back().time >= kSampleSpacing)
        samples_.push_back({now, progress.entryWritten});
    else
        samples_.back().written = progress.entryWritten;
    // Keep one sample at or before the window's start so the span stays whole.
    while (samples_.size() > 2 && now - samples_[1].time >= kSpeedWindow)
        samples_.pop_front();

    return PanelProgressText(progress, Speed());
}

double EntryShareDone(const ShredProgress& progress)
{
    double share = 0;
    if (progress.inFolder) {
        if (progress.filesFound > 0)
            share = static_cast<double>(progress.filesDone) / progress.filesFound;
    } else if (progress.fileSize > 0 && progress.passes > 0) {
        share = static_cast<double>(progress.fileWritten) /
                (static_cast<double>(progress.fileSize) * progress.passes);
    }
    return std::clamp(share, 0.0, 1.0);
}

} // namespace vz
