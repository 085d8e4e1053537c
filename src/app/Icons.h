// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace vz {

enum class IconId { Application, AddFiles, AddFolder, StartWipe, StopWipe, Remove, Settings, Help, Exit };

// The program's own pictures, shipped with it as resources; the style's
// standard pictures stand in for any that are missing.
QIcon ProgramIcon(IconId id);

} // namespace vz
