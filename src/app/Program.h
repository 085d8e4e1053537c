// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace vz {

// The program entry: builds the main window and then the hidden Settings
// dialog, and dispatches events until the main window has closed. args are
// the command line as given (args[0] the executable); only args[1] is used.
// Any error while building the windows is shown in the error box. When the
// user's session already has the program's window, the paths of args go to
// that window and nothing is shown here. Started by
// a file-manager entry that could not pass on the exact names of the clicked
// items (kSelectionRefusedVariable set), it only says so in a box and ends.
// Returns 0, or 1 when a start could not hand all its paths over to the
// running window (said on standard error). A QApplication must exist.
int RunProgram(const std::vector<std::string>& args, Dialogs& dialogs, Desktop& desktop);

// The folder of the running executable, ending in "/": where the program finds
// help.html, keeps its default list and is started from by the file-manager
// entries, wherever it was started from (a terminal anywhere, the bin/ link,
// a file manager). Read from /proc/self/exe, which names the executable with
// every link resolved; the current folder when that cannot be read.
std::string ProgramFolder();

} // namespace vz
