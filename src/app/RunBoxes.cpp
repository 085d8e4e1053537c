// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunBoxes.h"

#include "platform/Dialogs.h"
#include "platform/Translate.h"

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
    std::string text = "\n\n" + _("Stopped part way inside it:");
    for (std::size_t i = 0; i < stopped.size() && i < kStoppedNamed; ++i)
        text += "\n" + stopped[i];
    if (stopped.size() > kStoppedNamed)
        text += "\n" + Format(_("... and %1 more."), {std::to_string(stopped.size() - kStoppedNamed)});
    return text;
}

} // namespace

std::string WorkingStatusText(const std::string& path) { return Format(_("Wiping %1"), {path}); }

std::string FreeSpaceWorkingStatusText(const std::string& folder)
{
    return Format(_("Wiping free space of %1"), {folder});
}

RunBox FailureBox(const ShredFailure& failure)
{
    // The file shredder's text has two blanks before "is", the folder
    // shredder's one: both are the boxes users know.
    // TRANSLATORS: the file's box has two blanks after the name, the folder's one.
    const std::string text = Format(failure.folder ? _("%1 is using or cannot be removed.")
                                                   : _("%1  is using or cannot be removed."),
                                    {failure.path});
    return {text, _("Information"), MB_TASKMODAL | MB_ICONINFORMATION,
            failure.reason + StoppedPartWayText(failure.stoppedInside)};
}

} // namespace vz
