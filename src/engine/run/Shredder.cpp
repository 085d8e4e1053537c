// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/Shredder.h"

#include "engine/walk/FolderWalk.h"
#include "engine/walk/ListedPath.h"
#include "platform/BroadTarget.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace vz {

namespace {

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
    const FileJob* oldest = queue_.OldestFile();
    if (oldest != nullptr) {
        progress_.passes = oldest->passes;
        progress_.pass = oldest->pass.load(std::memory_order_acquire);  // then its size, stored before it
        progress_.fileSize = oldest->fileSize.load(std::memory_order_relaxed);
        progress_.fileWritten = oldest->fileWritten.load(std::memory_order_acquire);
    }
    // The file's count is added to after the entry's and read before it, so
    // the entry never shows fewer bytes than its file; and an entry that is
    // one file shows that file's count, read once, never a chunk apart from it.
    progress_.entryWritten = control_.written.load(std::memory_order_relaxed);
    if (oldest != nullptr && !progress_.inFolder)
        progress_.entryWritten = progress_.fileWritten;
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
            return RemoveFolderIn(pending.folder.Get(), pending.name, pending.info, false, keeps);
        });
        if (!outcome.ok) {
            // Unless it has left its parent, the parent keeps it, and what a
            // stop left in it is told again by the folders above.
            const std::vector<std::string>* stopped = StoppedInside(pending.info.id);
            if (outcome.error != ENOENT) {
                std::vector<std::string> below;
                for (const std::string& line : stopped ? *stopped : std::vector<std::string>{})
                    below.push_back(pending.name + "/" + line);
                KeepsSomething(pending.folder.Get(), below);
            }
            ShowWithFilesPaused(true, pending.path, outcome, pending.folder.Get(), pending.name, stopped);
        }
        if (pending.root)
            rootRemoved_ = outcome.ok;
        return outcome;
    }
    case InFlightQueue::Pending::Kind::FolderBox:
        KeepsSomething(pending.folder.Get());
        ShowWithFilesPaused(true, pending.path, pending.outcome, pending.folder.Get(), pending.name,
                            StoppedInside(pending.info.id));
        return pending.outcome;
    }
    return {};
}

bool Shredder::Vanished(const InFlightQueue::Pending& pending)
{
    // A name the walk listed and someone else removed before its turn is
    // done, as rm takes it; only a listed file that is not there fails.
    const ShredOutcome& outcome = pending.job->outcome;
    const bool nameStep =
        outcome.step == FailedStep::Open || outcome.step == FailedStep::Rename || outcome.step == FailedStep::Delete;
    return pending.job->walkedFolder && nameStep && outcome.error == ENOENT;
}

Shredder::Outcome Shredder::FinishFile(const InFlightQueue::Pending& pending)
{
    const FileJob& job = *pending.job;
    const Outcome& outcome = job.outcome;
    if (job.passOnly)
        return outcome;
    ++progress_.filesDone;
    FileNote note;
    std::string kept;  // why the file is kept, for its record
    if (outcome.ok && outcome.otherNames > 0) {
        // Its content was not overwritten: it does not count as wiped.
        host_.ReportNote(pending.path, FileNote::Linked(outcome.otherNames));
    } else if (outcome.ok) {
        // Only regular files count as wiped: a link or a FIFO has no content
        // that was overwritten, only its name goes.
        if (pending.regular)
            ++state_.WipedCount;
    } else if (Vanished(pending)) {
        // Gone before its turn: nothing of it is kept, and nothing to say.
        return outcome;
    } else if (outcome.step == FailedStep::Stopped) {
        if (FileNote::StoppedPartWay(job.passes, job.fileSize.load(std::memory_order_relaxed),
                                     job.fileWritten.load(std::memory_order_relaxed), note)) {
            host_.ReportNote(pending.path, note);
            KeepsSomething(job.Folder(), {pending.name + ": " + note.Text()});
            kept = note.Text();
        }
    } else {
        if (!Stopping())
            ShowWithFilesPaused(false, pending.path, outcome, job.Folder(), pending.name);
        if (pending.regular)
            kept = DescribeFailure(outcome.step, outcome.error, job.Folder(), pending.name);
    }
    if (!outcome.ok)
        KeepsSomething(job.Folder());
    ReportRecord(pending, kept);
    return outcome;
}

void Shredder::ReportRecord(const InFlightQueue::Pending& pending, const std::string& kept)
{
    const FileJob& job = *pending.job;
    const Outcome& outcome = job.outcome;
    if (!pending.regular)
        return;
    FileRecord record;
    record.path = pending.path;
    record.size = job.length.load(std::memory_order_relaxed);
    // A name of a file that others keep went without a pass.
    record.passes = outcome.ok && outcome.otherNames > 0 ? 0 : job.passes;
    record.verdict = outcome.verdict;
    record.otherNames = outcome.otherNames;
    record.failure = kept;
    record.oldExtents = outcome.oldExtents;
    record.oldDevice = outcome.oldDevice;
    if (outcome.ok)
        record.outcome = outcome.otherNames > 0 ? FileRecord::Outcome::Kept : FileRecord::Outcome::Shredded;
    else
        record.outcome = outcome.step == FailedStep::Stopped ? FileRecord::Outcome::Stopped : FileRecord::Outcome::Failed;
    host_.ReportFile(record);
}

void Shredder::KeepsSomething(int dirFd, const std::vector<std::string>& stopped)
{
    struct stat folder {};
    if (dirFd < 0 || ::fstat(dirFd, &folder) != 0)
        return;
    std::vector<std::string>& kept = keepers_[{folder.st_dev, folder.st_ino}];
    kept.insert(kept.end(), stopped.begin(), stopped.end());
}

const std::vector<std::string>* Shredder::StoppedInside(const FileId& folder) const
{
    const auto found = keepers_.find({folder.device, folder.inode});
    return found == keepers_.end() || found->second.empty() ? nullptr : &found->second;
}

void Shredder::ShowWithFilesPaused(bool folder, const std::string& path, const Outcome& outcome, int dirFd,
                                   const std::string& name, const std::vector<std::string>* stoppedInside)
{
    control_.Pause();
    if (folder)
        ShowFolderFailure(path, outcome, dirFd, name, stoppedInside);
    else
        ShowFileFailure(path, outcome, dirFd, name);
    control_.Resume();
}

bool Shredder::OverwritePass(const std::string& path)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.buffers.DropSpare(); });
    BeginEntry(false);
    const ListedEntry entry = OpenListed(path, false);
    if (!entry.HasParent() || Refused(path, entry, false))
        return false;
    queue_.StartFile(entry.Parent(), entry.name, path, 1, nullptr, true);
    if (queue_.Empty())
        return false;
    return queue_.TakeNext().job->outcome.ok;
}

bool Shredder::ShredFile(const std::string& path, int passes)
{
    // The folder as the user wrote it, links in its path followed, opened
    // before anything else; from here on everything happens inside that one
    // folder, the checks included.
    return ShredFile(OpenListed(path, false), path, passes);
}

bool Shredder::ShredEntryAt(int dirFd, const std::string& name, const std::string& path, int passes)
{
    ListedEntry held;
    held.name = name;
    held.parent = std::make_shared<const UniqueFd>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    held.error = held.HasParent() ? 0 : errno;
    // Looked at the way a listed entry is, inside the very folder held.
    const ListedEntry entry = LookedAtAgain(held);
    if (entry.error == ENOENT)
        return true;  // gone meanwhile: nothing of it is left
    if (entry.Found() && entry.info.kind == EntryKind::Directory)
        return ShredFolder(entry, path);
    return ShredFile(entry, path, passes);
}

bool Shredder::ShredFile(const ListedEntry& listed, const std::string& path, int passes)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.buffers.DropSpare(); });
    BeginEntry(false);
    const ListedEntry entry = LookedAtAgain(listed);
    host_.Working(path);
    // Served once as the file is named, so that a Stop clicked then takes
    // effect before anything of it is touched, however fast its shred.
    Pump();
    if (!entry.HasParent()) {
        if (!Stopping())
            ShowFileFailure(path, {false, FailedStep::Open, entry.error}, AT_FDCWD, path);
        return false;
    }
    if (const std::optional<FailedStep> refusal = Refused(path, entry, false)) {
        if (!Stopping())
            ShowFileFailure(path, {false, *refusal, 0}, entry.Parent(), entry.name);
        return false;
    }
    queue_.StartFile(entry.Parent(), entry.name, path, passes, nullptr);
    if (queue_.Empty())
        return false;  // stopped before it began
    return queue_.FinishNext().ok;
}

bool Shredder::ShredFolder(const std::string& path)
{
    // The parent of the listed folder is reached as the user wrote its path;
    // the listed folder itself and everything in it only from there.
    return ShredFolder(OpenListed(path, true), path);
}

bool Shredder::ShredFolder(const ListedEntry& listed, const std::string& path)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.buffers.DropSpare(); });
    BeginEntry(true);
    // Every check below is made on what the entry's folder handle holds now.
    const ListedEntry entry = LookedAtAgain(listed);
    const std::string own = WithoutTrailingSlashes(path);
    // Checked before anything is listed or changed.
    if (const std::optional<FailedStep> refusal = Refused(path, entry, true)) {
        const bool held = entry.HasParent() && !entry.name.empty();
        ShowFolderFailure(path, {false, *refusal, 0}, held ? entry.Parent() : AT_FDCWD, held ? entry.name : own);
        return false;
    }
    static const UniqueFd kNoFolder;
    const UniqueFd& parent = entry.parent ? *entry.parent : kNoFolder;
    const std::string& name = entry.name;
    EntryInfo info = entry.info;
    const int error = entry.error;
    const bool found = entry.Found();
    // "link/" names the folder behind a link; that folder is never entered,
    // only the link itself is removed.
    const bool link = found && info.kind == EntryKind::Symlink;
    // First, so that the entries of a read-only folder can be removed.
    if (found && !link)
        ClearReadOnlyAt(parent.Get(), name, &info);
    host_.Working(path);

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
            if (auto entries = queue_.ListOffThread(folder.Get(), &listError)) {
                // Under a low descriptor limit the walk keeps fewer folders
                // open, and leaves the rest to the files in flight.
                const std::size_t openFolders = std::min(openFolderLimit_, std::max<std::size_t>(2, OpenFileLimit() / 8));
                FolderWalk walk(host_, queue_, progress_.filesFound, parent.Get(), openFolders);
                walk.Run(name, held, std::move(folder), std::move(*entries), path);
                queue_.FinishAll();
                return rootRemoved_;
            }
        }
        listing = Outcome{false, FailedStep::List, listError};
    }

    const Outcome removal = found ? RemoveFolderIn(parent.Get(), name, info, link)
                                  : Outcome{false, FailedStep::List, error};
    if (removal.ok)
        return true;
    ShowFolderFailure(path, listing ? *listing : removal, parent.IsOpen() ? parent.Get() : AT_FDCWD,
                      parent.IsOpen() ? name : own);
    return false;
}

std::optional<FailedStep> Shredder::Refused(const std::string& path, const ListedEntry& entry, bool folder) const
{
    if (const std::optional<FailedStep> refusal = RefusalOf(path, entry, folder))
        return refusal;
    // What the run asked about before it began was looked at through the
    // path then; what is opened now is wiped only if it is the very entry the
    // user said Yes to, or nothing to ask about at all.
    if (!guardBroadTargets_ || !entry.Found())
        return std::nullopt;
    if (BroadTargetAt(entry.Parent(), entry.name, entry.info) == BroadTarget::None)
        return std::nullopt;
    const bool confirmed = std::any_of(confirmedBroadTargets_.begin(), confirmedBroadTargets_.end(),
                                       [&](const EntryInfo& yes) { return SameFile(yes, entry.info); });
    return confirmed ? std::nullopt : std::optional<FailedStep>(FailedStep::RefusedUnconfirmed);
}

void Shredder::GuardBroadTargets(std::vector<EntryInfo> confirmed)
{
    guardBroadTargets_ = true;
    confirmedBroadTargets_ = std::move(confirmed);
}

void Shredder::ShowFileFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name)
{
    host_.Failed({path, false, outcome.step, outcome.error, DescribeFailure(outcome.step, outcome.error, dirFd, name), {}});
}

void Shredder::ShowFolderFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name,
                                 const std::vector<std::string>* stoppedInside)
{
    host_.Failed({path, true, outcome.step, outcome.error, DescribeFailure(outcome.step, outcome.error, dirFd, name),
                  stoppedInside != nullptr ? *stoppedInside : std::vector<std::string>{}});
}

} // namespace vz
