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

// Stores the window's placement in the settings key; a failure is passed
// over, since a placement that cannot be stored must never keep the window open.
void StorePlacement(const QWidget& window);

} // namespace vz
