// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/remnants/MovedReach.h"

namespace vz {

// What the window and vzshred say of a file's reach after a fill: "reached",
// "partly reached: 4,096 bytes (4.1 kB) not covered: the fill did not write
// over them", "not reached: a snapshot or another file keeps the old blocks".
std::string ReachText(const FileReach& reach);

} // namespace vz
