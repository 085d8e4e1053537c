// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/walk/FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/file/CoverName.h"

namespace vz {

FolderWalk::FolderWalk(EngineHost& host, InFlightQueue& queue, int& filesFound, int parentFd,
                       std::size_t openFolderLimit)
    : host_(host), queue_(queue), filesFound_(filesFound), stack_(parentFd, openFolderLimit)
{
}

void FolderWalk::CountFound(const std::vector<DirEntry>& entries)
{
    filesFound_ += static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const DirEntry& e) { return e.kind != EntryKind::Directory; }));
}

void FolderWalk::Run(const std::string& name, const EntryInfo& held, UniqueFd folder, std::vector<DirEntry> entries,
                     const std::string& path)
{
    CountFound(entries);
    stack_.Push({name, held, std::move(folder), std::move(entries)});
    shown_ = path.back() == '/' ? path : path + "/";
    while (!stack_.Empty()) {
        const std::size_t index = stack_.Size() - 1;
        FolderStack::Level& walked = stack_.Top();
        if (walked.lost || walked.next >= walked.entries.size()) {
            LeaveFolder(path);
            continue;
        }
        const DirEntry entry = walked.entries[walked.next++];
        // Room first, so that the look below is taken right before the name
        // is started, whatever happened while earlier files ended.
        queue_.MakeRoom();
        queue_.ServeIfDue();
        if (queue_.Stopping()) {
            walked.next = walked.entries.size();
            continue;
        }
        // The walked folder is looked for in its parent before each of its
        // names. Should it have been moved, or swapped for a link, since it
        // was entered, it no longer sits in the listed tree and neither do
        // the names it still holds: none of them is started (files of it
        // already in flight go on), and its removal then finds the name
        // leading elsewhere and tells of it. The walk goes on in its parent.
        EntryInfo now;
        const int parent = stack_.ParentHandle(index);
        if (parent < 0 || InspectAt(parent, walked.name, now) != 0 || !SameFile(now, walked.info)) {
            walked.next = walked.entries.size();
            continue;
        }
        // A link, even one to a folder, is never entered: the file
        // shredder removes the link itself and leaves its target alone.
        if (entry.kind == EntryKind::Directory) {
            EnterSubfolder(entry.name);
        } else {
            const int passes = host_.CoverTimes();
            const std::string filePath = shown_ + entry.name;
            host_.Working(filePath);
            queue_.StartFile(walked.fd.Get(), entry.name, filePath, passes, PlaceOf(walked, parent));
        }
    }
}

std::shared_ptr<const FolderPlace> FolderWalk::PlaceOf(const FolderStack::Level& walked, int parent)
{
    if (place_ && place_->name == walked.name && SameFile(place_->info, walked.info))
        return place_;
    auto place = std::make_shared<FolderPlace>();
    place->parent = Duplicate(parent);
    place->name = walked.name;
    place->info = walked.info;
    // One handle on the folder for all its files, rather than one each.
    if (UniqueFd folder = Duplicate(walked.fd.Get()); folder.IsOpen())
        place->folder = std::make_shared<const UniqueFd>(std::move(folder));
    // Without a handle to spare the files go unwatched, as they always were.
    place_ = place->parent.IsOpen() ? std::move(place) : nullptr;
    return place_;
}

void FolderWalk::LeaveFolder(const std::string& rootPath)
{
    // Out of its parent, under its cover name, unless that is no longer
    // where it sits. That comes once every file started in it is done; the
    // walk goes on meanwhile.
    const std::size_t index = stack_.Size() - 1;
    FolderStack::Level& walked = stack_.Top();
    const int parent = stack_.ParentHandle(index);
    InFlightQueue::Pending removal;
    removal.path = index == 0 ? rootPath : shown_.substr(0, shown_.size() - 1);
    removal.name = walked.name;
    removal.folder = queue_.WhileOutOfHandles([&] { return Duplicate(parent); });
    if (!walked.lost && parent >= 0 && removal.folder.IsOpen()) {
        removal.kind = InFlightQueue::Pending::Kind::FolderRemoval;
        removal.info = walked.info;
        removal.root = index == 0;
    } else {
        removal.kind = InFlightQueue::Pending::Kind::FolderBox;
        removal.outcome = {false, FailedStep::RemoveFolder, walked.error};
        if (parent < 0 && index > 0)
            removal.outcome.error = stack_.At(index - 1).error;
        else if (parent >= 0 && !walked.lost)
            removal.outcome.error = EMFILE;  // no handle left to remove it through
    }
    shown_.resize(walked.baseLength);
    stack_.Pop();
    queue_.Queue(std::move(removal));
}

void FolderWalk::EnterSubfolder(const std::string& name)
{
    FolderStack::Level& walked = stack_.Top();
    const int parent = walked.fd.Get();
    const std::string path = shown_ + name;

    EntryInfo info;
    const int error = InspectAt(parent, name, info);
    // Removed by someone else since the folder was listed: done, as rm
    // takes it.
    if (error == ENOENT)
        return;
    // Another file system mounted inside the listed tree (a bind mount of a
    // folder kept elsewhere among them) is not entered, nor its mode changed:
    // it is left with all it holds, and so the folders above it stay too.
    if (error == 0 && IsOtherMount(walked.info, info)) {
        host_.Working(path);
        QueueFolderBox(path, {false, FailedStep::RefusedMount, 0}, parent, name);
        return;
    }
    if (error == 0)
        ClearReadOnlyAt(parent, name, &info);
    host_.Working(path);

    int listError = error;
    UniqueFd child;
    if (error == 0)
        child = queue_.WhileOutOfHandles([&] { return OpenFolderAt(parent, name, &listError); });
    if (child.IsOpen()) {
        EntryInfo held;
        listError = InspectAt(child.Get(), "", held);
        if (listError == 0 && IsOtherMount(walked.info, held)) {
            QueueFolderBox(path, {false, FailedStep::RefusedMount, 0}, parent, name);
            return;
        }
        if (listError == 0) {
            auto entries = queue_.ListOffThread(child.Get(), &listError);
            if (!entries && (listError == EMFILE || listError == ENFILE)) {
                queue_.FinishAll();
                entries = queue_.ListOffThread(child.Get(), &listError);
            }
            if (entries) {
                CountFound(*entries);
                FolderStack::Level level{name, held, std::move(child), std::move(*entries)};
                level.baseLength = shown_.size();
                shown_ = path + "/";
                stack_.Push(std::move(level));
                return;
            }
        }
    }

    // Not entered (it could not be listed, or it is no longer a folder): an
    // empty folder that cannot be listed still goes, if it is what was found.
    const ShredOutcome listing{false, FailedStep::List, listError};
    const ShredOutcome removal = error == 0 ? RemoveFolderIn(parent, name, info, false) : listing;
    if (!removal.ok)
        QueueFolderBox(path, listing, parent, name);
}

void FolderWalk::QueueFolderBox(const std::string& path, const ShredOutcome& outcome, int dirFd,
                                const std::string& name)
{
    InFlightQueue::Pending pending;
    pending.kind = InFlightQueue::Pending::Kind::FolderBox;
    pending.path = path;
    pending.name = name;
    pending.folder = queue_.WhileOutOfHandles([&] { return Duplicate(dirFd); });
    pending.outcome = outcome;
    queue_.Queue(std::move(pending));
}

ShredOutcome RemoveFolderIn(int parentFd, const std::string& name, const EntryInfo& info, bool link, bool keeps)
{
    // Only what the walk held (or, when it could not be entered, what was
    // found) is removed: a name that leads elsewhere now is left as it is.
    EntryInfo now;
    if (const int error = InspectAt(parentFd, name, now); error != 0)
        return {false, FailedStep::RemoveFolder, error};
    if (!SameFile(now, info))
        return {false, FailedStep::RemoveFolder, ENOENT};
    if (!link && now.kind != EntryKind::Directory)
        return {false, FailedStep::RemoveFolder, ENOTDIR};
    if (keeps)
        return {false, FailedStep::RemoveFolder, ENOTEMPTY};

    // The cover name comes first, as for a file: the name a folder last had
    // in its parent is the one it was removed under. Whether the folder is
    // empty is known only from the removal itself (a look before it could be
    // outdated by then), so one that turns out not to be is renamed back.
    const std::string candidate = RenameToCoverName(parentFd, name, true);
    const bool renamed = candidate != name;
    if (const int error = link ? DeleteAt(parentFd, candidate) : RemoveDirAt(parentFd, candidate); error != 0) {
        if (renamed)
            RenameAt(parentFd, candidate, name);
        return {false, link ? FailedStep::Delete : FailedStep::RemoveFolder, error};
    }
    return {};
}

} // namespace vz
