// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/walk/FolderStack.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vz {

FolderStack::FolderStack(int above, std::size_t openLimit)
    : above_(above)
    , openLimit_(std::max<std::size_t>(openLimit, 2))  // the deepest folder and its parent
{
}

void FolderStack::Push(Level level)
{
    levels_.push_back(std::move(level));
    while (levels_.size() - firstOpen_ > openLimit_)
        levels_[firstOpen_++].fd.Reset();
}

void FolderStack::Pop()
{
    levels_.pop_back();
    firstOpen_ = std::min(firstOpen_, levels_.size());
}

int FolderStack::ParentHandle(std::size_t index)
{
    if (index == 0)
        return above_;
    Level& parent = levels_[index - 1];
    if (parent.fd.IsOpen())
        return parent.fd.Get();
    if (parent.lost)
        return -1;
    // Put aside: reached again from below. Only the deepest put-aside folder
    // is asked for, since the walk works from the bottom up.
    const Level& below = levels_[index];
    int error = ENOENT;
    if (below.fd.IsOpen()) {
        UniqueFd reopened = OpenFolderAt(below.fd.Get(), "..", &error);
        EntryInfo info;
        if (reopened.IsOpen()) {
            error = InspectAt(reopened.Get(), "", info);
            if (error == 0 && !SameFile(info, parent.info))
                error = ENOENT;  // the folder below was moved: ".." is another folder now
        }
        if (error == 0) {
            parent.fd = std::move(reopened);
            firstOpen_ = index - 1;
            return parent.fd.Get();
        }
    }
    parent.lost = true;
    parent.error = error;
    return -1;
}

} // namespace vz
