#include "ProgressMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vz {

namespace {

// The speed is measured over about this much of the recent past; a shorter
// window jumps with every flush, a longer one is slow to show a change.
constexpr std::chrono::milliseconds kSpeedWindow{3000};
// Less than this and the rate says more about one write than about the disk.
constexpr std::chrono::milliseconds kLeastForSpeed{500};
// Samples closer together than this add nothing but memory.
constexpr std::chrono::milliseconds kSampleSpacing{100};

const std::string kSeparator = " \u00B7 ";

std::string Percent(std::uint64_t done, std::uint64_t total)
{
    const std::uint64_t percent = total == 0 ? 100 : done >= total ? 100 : done * 100 / total;
    return std::to_string(percent) + " %";
}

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

    std::string text;
    if (progress.inFolder)
        text = std::to_string(progress.filesDone) + " of " + std::to_string(progress.filesFound) + " files";
    if (progress.passes > 0 && progress.pass > 0) {
        if (!text.empty())
            text += kSeparator;
        text += "Pass " + std::to_string(progress.pass) + " of " + std::to_string(progress.passes) + kSeparator
                + Percent(progress.fileWritten, progress.fileSize * static_cast<std::uint64_t>(progress.passes));
    }
    const double speed = Speed();
    if (speed >= 0 && !text.empty()) {
        text += kSeparator + FormatSpeed(speed);
        const std::uint64_t total = progress.fileSize * static_cast<std::uint64_t>(progress.passes);
        if (!progress.inFolder && speed > 0 && progress.fileWritten < total)
            text += kSeparator
                    + FormatDuration(static_cast<double>(total - progress.fileWritten) / speed) + " left";
    }
    return text;
}

std::string ProgressMeter::FormatSpeed(double bytesPerSecond)
{
    static const char* const kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    int unit = 0;
    double value = bytesPerSecond;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // One decimal while it tells something, whole numbers above.
    if (value < 10 && unit > 0)
        std::snprintf(text, sizeof text, "%.1f %s", std::floor(value * 10) / 10, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", std::floor(value), kUnits[unit]);
    return text;
}

std::string ProgressMeter::FormatDuration(double seconds)
{
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long secs = whole % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    return text;
}

} // namespace vz
