// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's trash, as the freedesktop.org trash specification lays it out:
// the home trash ($XDG_DATA_HOME/Trash) and the trash folders at the top of
// mounted file systems ($topdir/.Trash/$uid, $topdir/.Trash-$uid). Each holds
// files/ (the trashed files and folders under their trash names), info/
// (one <name>.trashinfo record per item) and, where the file manager keeps
// one, directorysizes (a line per trashed folder).

#include <functional>

#include "engine/run/EngineState.h"
#include "engine/run/Shredder.h"
#include <string>
#include <vector>

namespace vz {

// The trash folders of this user that exist now: the home trash first, then
// those of the mounted file systems in the order of the mount table. A
// folder is taken only when it is a real folder (not a link) owned by this
// user; a $topdir/.Trash only when it is a real folder with the sticky bit.
// homeTrash "" means $XDG_DATA_HOME/Trash (default ~/.local/share/Trash);
// topdirs empty means the mount points of /proc/self/mountinfo.
std::vector<std::string> FindTrashFolders(const std::string& homeTrash = {},
                                          const std::vector<std::string>& topdirs = {});

// The items of one trash folder: full paths of the names in its files/,
// listed through a handle whose owner was checked. Empty when the folder is
// not this user's or cannot be read.
std::vector<std::string> TrashItems(const std::string& trashFolder);

// After an item of trashFolder (its name in files/) is gone: its
// info/<name>.trashinfo record is removed and its line of directorysizes
// dropped. Failures are ignored: the item itself is gone, and a record left
// without its item is passed over by file managers.
void ForgetTrashItem(const std::string& trashFolder, const std::string& name);

// Shreds every item of the user's trash folders with shredItem (a file or
// a folder, the path of the item in files/), and forgets each item that is
// gone; an item whose shred fails keeps its record. stopped is looked at
// before every item. True when every item is gone.
bool ShredTrash(const std::vector<std::string>& trashFolders,
                const std::function<bool(const std::string& item)>& shredItem,
                const std::function<bool()>& stopped);

// ShredTrash with the shredder: a file (or link) of files/ by ShredFile with
// passes, a folder by ShredFolder, with their rules, boxes and statuses; a
// stop of the run ends it before the next item.
bool ShredTrash(const std::vector<std::string>& trashFolders, Shredder& shredder, int passes,
                const EngineState& state);

} // namespace vz
