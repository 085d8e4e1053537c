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

// A trash folder of this user's name that is not shredded: using it could
// lead the shred somewhere else, or into another user's files.
struct PassedOverTrash {
    enum class Why {
        Link,        // a link stands where the folder should be
        NotFolder,   // something else stands there
        OtherOwner,  // the folder belongs to another user
        NotSticky,   // a shared $topdir/.Trash without the sticky bit, which lets any user swap what is in it
    };
    std::string path;
    Why why = Why::Link;

    bool operator==(const PassedOverTrash&) const = default;
};

// The trash folders of this user that exist now: the home trash first, then
// those of the mounted file systems in the order of the mount table. A
// folder is taken only when it is a real folder (not a link) owned by this
// user; a $topdir/.Trash only when it is a real folder with the sticky bit.
// Where a name of this user's trash holds something else, it goes to
// *passedOver (when given) with why.
// homeTrash "" means $XDG_DATA_HOME/Trash (default ~/.local/share/Trash);
// topdirs empty means the mount points of /proc/self/mountinfo.
std::vector<std::string> FindTrashFolders(const std::string& homeTrash = {},
                                          const std::vector<std::string>& topdirs = {},
                                          std::vector<PassedOverTrash>* passedOver = nullptr);

// After an item of trashFolder (its name in files/) is gone: its
// info/<name>.trashinfo record is removed and its line of directorysizes
// dropped. Failures are ignored: the item itself is gone, and a record left
// without its item is passed over by file managers.
void ForgetTrashItem(const std::string& trashFolder, const std::string& name);

// How one item of a trash folder is shredded: name inside its files/ folder,
// held open as filesFd; path is how the item is shown. True when it is gone.
using TrashItemShred = std::function<bool(int filesFd, const std::string& name, const std::string& path)>;

// Shreds every item of the user's trash folders with shredItem and forgets
// each item that is gone; an item whose shred fails keeps its record. Each
// trash folder is opened once, its owner checked on that handle, and every
// item and record is reached through it, never by a path again: a folder
// renamed and replaced by a link meanwhile leads nowhere else. stopped is
// looked at before every item. True when every item is gone.
bool ShredTrash(const std::vector<std::string>& trashFolders, const TrashItemShred& shredItem,
                const std::function<bool()>& stopped);

// ShredTrash with the shredder: each item by ShredEntryAt with passes, with
// its rules, boxes and statuses; a stop of the run ends it before the next item.
bool ShredTrash(const std::vector<std::string>& trashFolders, Shredder& shredder, int passes,
                const EngineState& state);

} // namespace vz
