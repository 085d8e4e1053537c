// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/remnants/TrashFolders.h"

namespace vz {

// What the window and vzshred say of a trash folder that was passed over:
// "passed over: it is a link, which could lead the shred elsewhere".
std::string PassedOverTrashText(const PassedOverTrash& folder);

} // namespace vz
