// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/ProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vz {

namespace {

const std::string kSeparator = " \u00B7 ";

std::string Percent(std::uint64_t done, std::uint64_t total)
{
    const std::uint64_t percent = total == 0 ? 100 : done >= total ? 100 : done * 100 / total;
    return std::to_string(percent) + " %";
}

// "0:07", "1:06:39", rounded to the nearest second.
std::string LineDuration(double seconds)
{
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

} // namespace

std::string PanelProgressText(const ShredProgress& progress, double speed)
{
    std::string text;
    if (progress.inFolder) {
        // A folder's own progress: the pass of whichever file happens to be
        // in flight tells nothing of how far the folder has come.
        text = std::to_string(progress.filesDone) + " of " + std::to_string(progress.filesFound) + " files";
        if (progress.entryWritten > 0)
            text += kSeparator + FormatBytes(static_cast<double>(progress.entryWritten)) + " written";
    } else if (progress.passes > 0 && progress.pass > 0) {
        text = "Pass " + std::to_string(progress.pass) + " of " + std::to_string(progress.passes) + kSeparator
               + Percent(progress.fileWritten, progress.fileSize * static_cast<std::uint64_t>(progress.passes));
    }
    if (speed >= 0 && !text.empty()) {
        text += kSeparator + FormatSpeed(speed);
        const std::uint64_t total = progress.fileSize * static_cast<std::uint64_t>(progress.passes);
        if (!progress.inFolder && speed > 0 && progress.fileWritten < total)
            text += kSeparator
                    + FormatDuration(static_cast<double>(total - progress.fileWritten) / speed) + " left";
    }
    return text;
}

std::string FormatBytes(double bytes)
{
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    int unit = 0;
    double value = bytes;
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

std::string FormatSpeed(double bytesPerSecond)
{
    return FormatBytes(bytesPerSecond) + "/s";
}

std::string FormatDuration(double seconds)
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

std::string FileLineProgress(std::uint64_t written, std::uint64_t fileSize, int passes, double seconds)
{
    const std::uint64_t total = fileSize * static_cast<std::uint64_t>(passes);
    if (written > total)
        written = total;
    const auto pass = fileSize == 0 ? passes
                                    : static_cast<int>(std::min<std::uint64_t>(written / fileSize + 1, passes));
    const double fraction = total == 0 ? 1.0 : static_cast<double>(written) / static_cast<double>(total);
    const double speed = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(fraction * 100.0));
    std::string text = "pass " + std::to_string(pass) + "/" + std::to_string(passes) + ", " + percent + ", "
                       + FormatSpeed(speed);
    if (speed > 0)
        text += ", " + LineDuration(static_cast<double>(total - written) / speed) + " left";
    return text;
}

std::string FolderLineProgress(std::int32_t files, std::uint64_t written, double seconds)
{
    const double speed = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    return std::to_string(files) + (files == 1 ? " file" : " files") + " shredded, "
           + FormatBytes(static_cast<double>(written)) + " written, " + FormatSpeed(speed);
}

} // namespace vz
