// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "platform/Translate.h"

namespace vz {

// _() for a text a widget shows.
inline QString Q_(const char* text) { return QString::fromStdString(_(text)); }

} // namespace vz
