// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/run/EngineHost.h"

namespace vz {

// What the window says of what a run tells it: the status bar's texts and the
// boxes, with their exact texts, captions and flags. No widgets, so that the
// engine's tests can show the very boxes the window shows.

// Status bar panel 0 while path is worked on: "Wiping <path>".
std::string WorkingStatusText(const std::string& path);
// Status bar panel 0 while the free space of folder's drive is filled.
std::string FreeSpaceWorkingStatusText(const std::string& folder);

// A box as MessageBoxA shows it, with the reason as the box's details.
struct RunBox {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    std::string details;
};

// "<path>  is using or cannot be removed." for a file (two blanks), "<path> is
// using or cannot be removed." for a folder, with the reason and, for a folder
// a stop left, the files stopped part way inside it.
RunBox FailureBox(const ShredFailure& failure);

} // namespace vz
