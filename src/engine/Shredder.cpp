#include "Shredder.h"

#include "FolderWalk.h"
#include "ListedPath.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <utility>

namespace vz {

namespace {

const std::string kCaption = "Information";
constexpr unsigned kInformationFlags = MB_TASKMODAL | MB_ICONINFORMATION;
// The shortest wait for the files in flight between two servings of the
// window: with no pump interval at all, the window's thread would otherwise
// spin on the queue.
constexpr auto kLeastWait = std::chrono::milliseconds(1);

// Runs a call when the scope is left, however it is left.
template <typename Call>
class AtExit {
public:
    explicit AtExit(Call call) : call_(std::move(call)) {}
    ~AtExit() { call_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    Call call_;
};

} // namespace

Shredder::Shredder(EngineHost& host, EngineState& state, ByteGenerator& generator)
    : host_(host)
    , state_(state)
    , control_(generator)
    , queue_(*this, [&control = control_](FileJob& job) { RunFileJob(job, control); }, kFilesInFlight)
{
}

void Shredder::SetFilesInFlight(std::size_t count)
{
    queue_.SetLimit(count);
}

void Shredder::TakeProgress()
{
    if (const FileJob* oldest = queue_.OldestFile()) {
        progress_.passes = oldest->passes;
        progress_.pass = oldest->pass.load(std::memory_order_acquire);  // then its size, stored before it
        progress_.fileSize = oldest->fileSize.load(std::memory_order_relaxed);
        progress_.fileWritten = oldest->fileWritten.load(std::memory_order_relaxed);
    }
    progress_.entryWritten = control_.written.load(std::memory_order_relaxed);
}

void Shredder::Pump()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ >= progressInterval_) {
        TakeProgress();
        host_.ReportProgress(progress_);
        lastReport_ = now;
    }
    host_.ProcessMessages();
    lastPump_ = std::chrono::steady_clock::now();
    // A click on Stop lands here; the files in flight see it at once.
    if (state_.StopRequested)
        control_.Stop();
}

void Shredder::ServeIfDue()
{
    if (std::chrono::steady_clock::now() - lastPump_ >= pumpInterval_)
        Pump();
}

std::chrono::steady_clock::time_point Shredder::NextServing() const
{
    return lastPump_ + std::max<std::chrono::nanoseconds>(pumpInterval_, kLeastWait);
}

void Shredder::BeginEntry(bool folder)
{
    progress_ = ShredProgress{};
    progress_.inFolder = folder;
    lastReport_ = {};
    rootRemoved_ = false;
    keepers_.clear();
    if (!queue_.Empty())
        queue_.Drain();
    control_.Begin(state_.StopRequested);
}

Shredder::Outcome Shredder::Finish(InFlightQueue::Pending& pending)
{
    switch (pending.kind) {
    case InFlightQueue::Pending::Kind::File:
        return FinishFile(pending);
    case InFlightQueue::Pending::Kind::FolderRemoval: {
        // A folder that keeps something is not empty: it is not renamed to
        // its cover name and back only to find that out.
        const bool keeps = KnownToKeep(pending.info.id);
        const Outcome outcome = queue_.OffThread([&] {
            return RemoveFolderIn(control_.coverNames, pending.folder.Get(), pending.name, pending.info, false, keeps);
        });
        if (!outcome.ok) {
            // Unless it has left its parent, the parent keeps it.
            if (outcome.error != ENOENT)
                KeepsSomething(pending.folder.Get());
            ShowWithFilesPaused(true, pending.path, outcome, pending.folder.Get(), pending.name);
        }
        if (pending.root)
            rootRemoved_ = outcome.ok;
        return outcome;
    }
    case InFlightQueue::Pending::Kind::FolderBox:
        KeepsSomething(pending.folder.Get());
        ShowWithFilesPaused(true, pending.path, pending.outcome, pending.folder.Get(), pending.name);
        return pending.outcome;
    }
    return {};
}

Shredder::Outcome Shredder::FinishFile(const InFlightQueue::Pending& pending)
{
    const FileJob& job = *pending.job;
    const Outcome& outcome = job.outcome;
    if (job.passOnly)
        return outcome;
    ++progress_.filesDone;
    FileNote note;
    if (outcome.ok && outcome.otherNames > 0) {
        // Its content was not overwritten: it does not count as wiped.
        host_.ReportNote(pending.path, FileNote::Linked(outcome.otherNames));
    } else if (outcome.ok) {
        ++state_.WipedCount;
    } else if (outcome.step == FailedStep::Stopped) {
        if (FileNote::StoppedPartWay(job.passes, job.fileSize.load(std::memory_order_relaxed),
                                     job.fileWritten.load(std::memory_order_relaxed), note))
            host_.ReportNote(pending.path, note);
    } else if (!Stopping()) {
        ShowWithFilesPaused(false, pending.path, outcome, job.folder.Get(), pending.name);
    }
    if (!outcome.ok)
        KeepsSomething(job.folder.Get());
    return outcome;
}

void Shredder::KeepsSomething(int dirFd)
{
    struct stat folder {};
    if (dirFd >= 0 && ::fstat(dirFd, &folder) == 0)
        keepers_.insert({folder.st_dev, folder.st_ino});
}

void Shredder::ShowWithFilesPaused(bool folder, const std::string& path, const Outcome& outcome, int dirFd,
                                   const std::string& name)
{
    control_.Pause();
    if (folder)
        ShowFolderFailure(path, outcome, dirFd, name);
    else
        ShowFileFailure(path, outcome, dirFd, name);
    control_.Resume();
}

bool Shredder::OverwritePass(const std::string& path)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.buffers.DropSpare(); });
    BeginEntry(false);
    const auto [folderPath, name] = SplitOffLastName(path);
    const UniqueFd folder = OpenFolderPath(folderPath, nullptr);
    if (!folder.IsOpen())
        return false;
    queue_.StartFile(folder.Get(), name, path, 1, nullptr, true);
    if (queue_.Empty())
        return false;
    return queue_.TakeNext().job->outcome.ok;
}

bool Shredder::ShredFile(const std::string& path, int passes)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.buffers.DropSpare(); });
    BeginEntry(false);
    host_.SetStatusText("Wiping " + path);
    // Served once as the file is named, so that a Stop clicked then takes
    // effect before anything of it is touched, however fast its shred.
    Pump();
    // The folder as the user wrote it, links in its path followed; from here
    // on everything happens inside that one folder.
    const auto [folderPath, name] = SplitOffLastName(path);
    int error = 0;
    const UniqueFd folder = OpenFolderPath(folderPath, &error);
    if (!folder.IsOpen()) {
        if (!Stopping())
            ShowFileFailure(path, {false, FailedStep::Open, error}, AT_FDCWD, path);
        return false;
    }
    queue_.StartFile(folder.Get(), name, path, passes, nullptr);
    if (queue_.Empty())
        return false;  // stopped before it began
    return queue_.FinishNext().ok;
}

bool Shredder::ShredFolder(const std::string& path)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.buffers.DropSpare(); });
    const std::string own = WithoutTrailingSlashes(path);
    BeginEntry(true);
    // Checked before anything is listed or changed.
    if (IsRefusedFolderPath(path)) {
        ShowFolderFailure(path, {false, FailedStep::Refused, 0}, AT_FDCWD, path);
        return false;
    }

    // The parent of the listed folder is reached as the user wrote its path;
    // the listed folder itself and everything in it only from there.
    const auto [parentPath, name] = SplitOffLastName(own);
    int error = 0;
    const UniqueFd parent = OpenFolderPath(parentPath, &error);
    EntryInfo info;
    if (parent.IsOpen())
        error = InspectAt(parent.Get(), name, info);
    const bool found = parent.IsOpen() && error == 0;
    // "link/" names the folder behind a link; that folder is never entered,
    // only the link itself is removed.
    const bool link = found && info.kind == EntryKind::Symlink;
    // First, so that the entries of a read-only folder can be removed.
    if (found && !link)
        ClearReadOnlyAt(parent.Get(), name, &info);
    host_.SetStatusText("Wiping " + path);

    std::optional<Outcome> listing;
    if (found && info.kind == EntryKind::Directory) {
        int listError = 0;
        UniqueFd folder = OpenFolderAt(parent.Get(), name, &listError);
        EntryInfo held;
        if (folder.IsOpen())
            listError = InspectAt(folder.Get(), "", held);
        if (folder.IsOpen() && listError == 0) {
            // Every name is read before any is shredded, so the cover names
            // that the walk itself creates are never visited.
            if (auto entries = ListFolder(folder.Get(), &listError)) {
                FolderWalk walk(host_, queue_, control_.coverNames, progress_.filesFound, parent.Get(),
                                openFolderLimit_);
                walk.Run(name, held, std::move(folder), std::move(*entries), path);
                queue_.FinishAll();
                return rootRemoved_;
            }
        }
        listing = Outcome{false, FailedStep::List, listError};
    }

    const Outcome removal = found ? RemoveFolderIn(control_.coverNames, parent.Get(), name, info, link)
                                  : Outcome{false, FailedStep::List, error};
    if (removal.ok)
        return true;
    ShowFolderFailure(path, listing ? *listing : removal, parent.IsOpen() ? parent.Get() : AT_FDCWD,
                      parent.IsOpen() ? name : own);
    return false;
}

void Shredder::ShowFileFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name)
{
    host_.ShowFailure(path, path + "  is using or cannot be removed.", kCaption, kInformationFlags,
                      DescribeFailure(outcome.step, outcome.error, dirFd, name));
}

void Shredder::ShowFolderFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name)
{
    host_.ShowFailure(path, path + " is using or cannot be removed.", kCaption, kInformationFlags,
                      DescribeFailure(outcome.step, outcome.error, dirFd, name));
}

} // namespace vz
