// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunBoxes.h"

#include "platform/Dialogs.h"

namespace vz {

namespace {

// How many files stopped part way a folder's box names before it counts the rest.
constexpr std::size_t kStoppedNamed = 10;

// The files a stop left partly overwritten below a folder, which are why it
// is still there.
std::string StoppedPartWayText(const std::vector<std::string>& stopped)
{
    if (stopped.empty())
        return {};
    std::string text = "\n\nStopped part way inside it:";
    for (std::size_t i = 0; i < stopped.size() && i < kStoppedNamed; ++i)
        text += "\n" + stopped[i];
    if (stopped.size() > kStoppedNamed)
        text += "\n... and " + std::to_string(stopped.size() - kStoppedNamed) + " more.";
    return text;
}

} // namespace

std::string WorkingStatusText(const std::string& path) { return "Wiping " + path; }

std::string FreeSpaceWorkingStatusText(const std::string& folder) { return "Wiping free space of " + folder; }

RunBox FailureBox(const ShredFailure& failure)
{
    // The file shredder's text has two blanks before "is", the folder
    // shredder's one: both are the boxes users know.
    const std::string text = failure.path + (failure.folder ? " " : "  ") + "is using or cannot be removed.";
    return {text, "Information", MB_TASKMODAL | MB_ICONINFORMATION,
            failure.reason + StoppedPartWayText(failure.stoppedInside)};
}

} // namespace vz
