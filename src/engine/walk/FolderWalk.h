// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/run/EngineHost.h"
#include "engine/file/FileShred.h"
#include "engine/walk/FolderStack.h"
#include "engine/run/InFlightQueue.h"
#include "platform/Files.h"

namespace vz {

// The walk of a listed folder once it is entered, depth first over a
// FolderStack: every file is started on the in-flight queue, every subfolder
// entered from its parent's handle (or, when it cannot or must not be
// entered, dealt with at once), and every folder queued for its removal
// behind the files started in it. What becomes of the queued work is the
// queue's owner's to take.
class FolderWalk {
public:
    // parentFd holds the listed folder; it stays open throughout the walk.
    FolderWalk(EngineHost& host, InFlightQueue& queue, int& filesFound, int parentFd, std::size_t openFolderLimit);

    // Walks the listed folder name, held open as folder, its entries read.
    // path is the folder as the user listed it.
    void Run(const std::string& name, const EntryInfo& held, UniqueFd folder, std::vector<DirEntry> entries,
             const std::string& path);

private:
    // Enters the subfolder name of the deepest folder, or, when it cannot or
    // must not be entered, deals with it at once (its removal, or its box
    // queued behind the files started before it).
    void EnterSubfolder(const std::string& name);
    // The deepest folder is done: its removal is queued.
    void LeaveFolder(const std::string& rootPath);
    // Where the walked folder sits (its parent is open as parent), shared by
    // the files started in it: each checks before every pass that the folder
    // is still there.
    std::shared_ptr<const FolderPlace> PlaceOf(const FolderStack::Level& walked, int parent);
    void QueueFolderBox(const std::string& path, const ShredOutcome& outcome, int dirFd, const std::string& name);
    // The files of a folder just listed count as found.
    void CountFound(const std::vector<DirEntry>& entries);

    EngineHost& host_;
    InFlightQueue& queue_;
    int& filesFound_;
    FolderStack stack_;
    // The search base of the deepest folder as the user would read it (the
    // listed path, "/", the names below).
    std::string shown_;
    std::shared_ptr<const FolderPlace> place_;
};

// Removes a folder (or, for a listed link, the link) that the walk is done
// with, under its cover name beside it, if name in parentFd still leads to
// what the walk held (info). A folder known to keep something (keeps) is
// only looked for: it is not renamed to its cover name and back.
ShredOutcome RemoveFolderIn(int parentFd, const std::string& name, const EntryInfo& info, bool link,
                            bool keeps = false);

} // namespace vz
