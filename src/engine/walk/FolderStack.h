// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace vz {

// The folders of a folder shred, from the listed folder down to the one being
// emptied, each with the names it still has to visit. The walk keeps them
// here instead of on the call stack, so a tree of any depth is walked in
// constant stack space and linear time.
//
// Each folder is held by an open handle and entered from its parent's handle,
// never through a path. Holding every handle of a deep tree would run out of
// descriptors (10,000 levels, a limit of 1,024), so only the deepest few are
// kept open; a folder further up is closed while the walk is below it and
// opened again through ".." of the folder below when the walk comes back. ".."
// leads to wherever that folder sits now, so the folder reached is accepted
// only when it is the very one that was left (device, inode, creation time);
// otherwise it is lost: the walk ends there without touching anything more of
// it, as when a folder is swapped for a link. Shallow trees, the usual case,
// never close a handle at all.
class FolderStack {
public:
    struct Level {
        std::string name;               // in the folder above
        EntryInfo info;                 // of the folder held (statx of its handle)
        UniqueFd fd;                    // closed while put aside
        std::vector<DirEntry> entries;  // read in full when the folder was entered
        std::size_t next = 0;           // the next entry to visit
        std::size_t baseLength = 0;     // of the shown path of the folder above, with its '/'
        bool lost = false;              // can no longer be reached; nothing more is done in it
        int error = 0;                  // why it was lost (for the failure's reason)
    };

    // above is the folder that holds the listed one; it stays open throughout.
    FolderStack(int above, std::size_t openLimit);

    bool Empty() const { return levels_.empty(); }
    std::size_t Size() const { return levels_.size(); }
    Level& Top() { return levels_.back(); }
    Level& At(std::size_t index) { return levels_[index]; }

    // The new deepest folder; folders beyond the open limit above it are put aside.
    void Push(Level level);
    // Forgets the deepest folder (closing its handle).
    void Pop();

    // The handle of the parent of level index (the folder that holds it),
    // opened again through ".." when it was put aside; -1 when that folder
    // is lost.
    int ParentHandle(std::size_t index);

private:
    int above_;
    std::size_t openLimit_;
    std::vector<Level> levels_;
    std::size_t firstOpen_ = 0;  // levels below this index are put aside (closed)
};

} // namespace vz
