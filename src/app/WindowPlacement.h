// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QRect;
class QWidget;

namespace vz {

class TRegistry;

// Sizes the window as designed and places it as the open settings key says:
// maximised, at its stored bounds fitted on the screens, or centred on the
// primary screen when "Savepos" is off or nothing was stored. designed holds
// the designed bounds, already scaled to the screen.
void RestorePlacement(QWidget& window, TRegistry& registry, const QRect& designed);

// Whether the platform tells where a window really is. A Wayland compositor
// places windows itself and never says where: the position Qt reports there
// is made up, and restored under X11 it would put the window in a corner.
bool PlatformReportsWindowPositions();

// Stores the window's placement in the settings key; a failure is passed
// over, since a placement that cannot be stored must never keep the window open.
// Where the platform reports no true position ("positionKnown" false), the
// size is stored and "Left" and "Top" keep the last true position.
void StorePlacement(const QWidget& window, bool positionKnown = PlatformReportsWindowPositions());

} // namespace vz
