// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/ProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Translate.h"

namespace vz {

namespace {

// Joins the pieces of the panel text, as in "Pass 2 of 3 · 46 % · 1.4 GB/s".
const std::string kSeparator = " \u00B7 ";

std::string Percent(std::uint64_t done, std::uint64_t total)
{
    // Integer division truncates, so 7 of 15 bytes gives 700 / 15 = 46. A zero total, or done at
    // or past total, shows 100, so the value never goes over 100.
    const std::uint64_t percent = total == 0 ? 100 : done >= total ? 100 : done * 100 / total;
    return std::to_string(percent) + " %";
}

// "0:07", "1:06:39", rounded to the nearest second.
std::string LineDuration(double seconds)
{
    // Adding 0.5 before truncating rounds to the nearest second: 6.5 gives 7 ("0:07"), and 3599.6
    // gives 3600 ("1:00:00").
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
    // A folder's progress wins over any pass counts. When neither branch applies the text stays
    // empty, and the speed below is not added to it.
    if (progress.inFolder) {
        // A folder's own progress: the pass of whichever file happens to be
        // in flight tells nothing of how far the folder has come.
        // English says "files" whatever the count; other languages take their plural forms.
        text = Format(P_("%1 of %2 files", "%1 of %2 files", static_cast<unsigned long>(progress.filesFound)),
                      {std::to_string(progress.filesDone), std::to_string(progress.filesFound)});
        if (progress.entryWritten > 0)
            text += kSeparator + Format(_("%1 written"), {FormatBytes(static_cast<double>(progress.entryWritten))});
    } else if (progress.passes > 0 && progress.pass > 0) {
        // The percent counts all passes together: a 100-byte file with 3 passes and 150 bytes
        // written shows 50 %.
        text = Format(_("Pass %1 of %2"), {std::to_string(progress.pass), std::to_string(progress.passes)}) + kSeparator
               + Percent(progress.fileWritten, progress.fileSize * static_cast<std::uint64_t>(progress.passes));
    }
    // A negative speed means it is not known yet, so it is left off.
    if (speed >= 0 && !text.empty()) {
        text += kSeparator + FormatSpeed(speed);
        const std::uint64_t total = progress.fileSize * static_cast<std::uint64_t>(progress.passes);
        // speed > 0 keeps the division finite, and fileWritten < total keeps the unsigned
        // subtraction from wrapping.
        if (!progress.inFolder && speed > 0 && progress.fileWritten < total)
            text += kSeparator
                    + Format(_("%1 left"), {FormatDuration(static_cast<double>(total - progress.fileWritten) / speed)});
    }
    return text;
}

std::string FormatBytes(double bytes)
{
    // TRANSLATORS: units of bytes, decimal (1 kB = 1000 B).
    static const char* const kUnits[] = {N_("B"), N_("kB"), N_("MB"), N_("GB"), N_("TB")};
    int unit = 0;
    double value = bytes;
    // The value is divided by 1000 at most four times, so anything larger stays in TB, for example
    // "5000 TB".
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // One decimal while it tells something, whole numbers above.
    if (value < 10 && unit > 0)
        std::snprintf(text, sizeof text, "%.1f %s", std::floor(value * 10) / 10, _(kUnits[unit]).c_str());
    else
        std::snprintf(text, sizeof text, "%.0f %s", std::floor(value), _(kUnits[unit]).c_str());
    return text;
}

std::string FormatSpeed(double bytesPerSecond)
{
    return Format(_("%1/s"), {FormatBytes(bytesPerSecond)});
}

std::string FormatDuration(double seconds)
{
    // Negative seconds become 0, and part seconds round up: 6.1 gives 7, shown as "0:07".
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
    // Clamping written to the total keeps total - written from wrapping below.
    if (written > total)
        written = total;
    // The pass is the number of whole file lengths written plus one, capped at passes. For 100
    // bytes over 3 passes, 250 bytes gives pass 3, and 300 bytes also stays at 3. An empty file
    // shows the last pass.
    const auto pass = fileSize == 0 ? passes
                                    : static_cast<int>(std::min<std::uint64_t>(written / fileSize + 1, passes));
    const double fraction = total == 0 ? 1.0 : static_cast<double>(written) / static_cast<double>(total);
    const double speed = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    char percent[16];
    // The cast truncates, so 0.999 shows 99%.
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(fraction * 100.0));
    std::string text =
        Format(_("pass %1/%2, %3, %4"), {std::to_string(pass), std::to_string(passes), percent, FormatSpeed(speed)});
    if (speed > 0)
        text += ", " + Format(_("%1 left"), {LineDuration(static_cast<double>(total - written) / speed)});
    return text;
}

std::string FolderLineProgress(std::int32_t files, std::uint64_t written, double seconds)
{
    // The speed is the average since the path began, and 0 when no time has passed.
    const double speed = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    // The plural form is chosen from the count clamped at zero; the number shown is files as
    // given.
    return Format(P_("%1 file shredded, %2 written, %3", "%1 files shredded, %2 written, %3",
                     static_cast<unsigned long>(std::max<std::int32_t>(files, 0))),
                  {std::to_string(files), FormatBytes(static_cast<double>(written)), FormatSpeed(speed)});
}

} // namespace vz
