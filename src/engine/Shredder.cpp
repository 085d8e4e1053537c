#include "Shredder.h"

#include "FolderStack.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace vz {

namespace {

const std::string kCaption = "Information";
constexpr unsigned kInformationFlags = MB_TASKMODAL | MB_ICONINFORMATION;
// The window's thread looks at the files in flight at least this often, even
// where the window is served less often.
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

// A handle of its own on dirFd for work that outlives the walk's: the walk
// closes folders further up a deep tree while files there are still in flight.
UniqueFd Duplicate(int dirFd)
{
    return UniqueFd(dirFd < 0 ? -1 : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
}

// A path as the folder that holds its last name and that name: "/a/b" is
// "/a/" and "b", "b" is "." and "b".
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The root is never shredded as a folder, whichever way it is spelled ("/",
// "//", "/.", "/tmp/..") or reached through a link.
bool NamesRoot(const std::string& path)
{
    if (path.empty())
        return false;
    if (path.front() == '/') {
        std::vector<std::string_view> parts;
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        if (parts.empty())
            return true;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr && std::string_view(resolved) == "/")
        return true;
    return false;
}

// Without its trailing slashes ("/tmp/x/" -> "/tmp/x"), so that the folder's
// parent and its rename are those of the folder itself.
std::string WithoutTrailingSlashes(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

// "x/." and "x/.." name a folder other than the one they spell: "link/." is
// the folder behind a link, which is never entered, and "x/.." is the folder
// above x, maybe somewhere else altogether when x is a link. Such a path is
// refused whole, as rm refuses it, instead of guessing what was meant.
bool EndsInDotName(const std::string& trimmed)
{
    const std::string_view last = std::string_view(trimmed).substr(trimmed.rfind('/') + 1);
    return last == "." || last == "..";
}

} // namespace

Shredder::Shredder(EngineHost& host, EngineState& state, ByteGenerator& generator)
    : host_(host), state_(state), control_(generator)
{
}

// The I/O threads are joined with the pool; nothing is in flight between runs.
Shredder::~Shredder() = default;

void Shredder::SetFilesInFlight(std::size_t count)
{
    filesInFlight_ = std::max<std::size_t>(count, 1);
    pool_.reset();
}

void Shredder::TakeProgress()
{
    // The oldest file in flight is the one the panel tells of.
    const auto oldest = std::find_if(pending_.begin(), pending_.end(),
                                     [](const Pending& pending) { return pending.kind == Pending::Kind::File; });
    if (oldest != pending_.end()) {
        const FileJob& job = *oldest->job;
        progress_.passes = job.passes;
        progress_.pass = job.pass.load(std::memory_order_acquire);  // then its size, stored before it
        progress_.fileSize = job.fileSize.load(std::memory_order_relaxed);
        progress_.fileWritten = job.fileWritten.load(std::memory_order_relaxed);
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

void Shredder::PumpIfDue()
{
    if (std::chrono::steady_clock::now() - lastPump_ >= pumpInterval_)
        Pump();
}

void Shredder::BeginEntry(bool folder)
{
    progress_ = ShredProgress{};
    progress_.inFolder = folder;
    lastReport_ = {};
    rootRemoved_ = false;
    control_.Begin(state_.StopRequested);
}

void Shredder::CountFound(const std::vector<DirEntry>& entries)
{
    progress_.filesFound += static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const DirEntry& e) { return e.kind != EntryKind::Directory; }));
}

void Shredder::StartFile(int dirFd, const std::string& name, const std::string& path, int passes,
                         const EntryInfo* within, bool passOnly)
{
    MakeRoom();
    if (Stopping())
        return;
    auto job = std::make_shared<FileJob>();
    job->folder = Duplicate(dirFd);
    if (!job->folder.IsOpen() && !pending_.empty()) {
        // Out of descriptors: what is in flight gives its handles back first.
        FinishAll();
        job->folder = Duplicate(dirFd);
    }
    const int dupError = errno;
    job->name = name;
    job->passes = passOnly ? 1 : std::max(passes, 0);
    job->passOnly = passOnly;
    if (within != nullptr)
        job->within = *within;
    if (!job->folder.IsOpen()) {
        job->outcome = {false, FailedStep::Open, dupError};
        job->done = true;
    } else {
        Pool().Submit([job, &control = control_] {
            RunFileJob(*job, control);
            job->done.store(true, std::memory_order_release);
        });
    }
    Pending pending;
    pending.kind = Pending::Kind::File;
    pending.path = path;
    pending.name = name;
    pending.job = std::move(job);
    pending_.push_back(std::move(pending));
}

void Shredder::MakeRoom()
{
    while (pending_.size() >= filesInFlight_) {
        FinishNext();
        PumpIfDue();
    }
}

void Shredder::Queue(Pending pending)
{
    MakeRoom();
    pending_.push_back(std::move(pending));
}

void Shredder::ServeUntilDone(const FileJob& job)
{
    ServeUntil([&job] { return job.done.load(std::memory_order_acquire); });
}

void Shredder::ServeUntil(const std::function<bool()>& done)
{
    while (!done()) {
        const auto due = lastPump_ + std::max<std::chrono::nanoseconds>(pumpInterval_, kLeastWait);
        pool_->WaitUntil(due, done);
        if (!done())
            PumpIfDue();
    }
}

Shredder::Outcome Shredder::FinishNext()
{
    // Still at the head while it is waited for, so the progress tells of it.
    if (pending_.front().kind == Pending::Kind::File)
        ServeUntilDone(*pending_.front().job);
    Pending pending = std::move(pending_.front());
    pending_.pop_front();
    switch (pending.kind) {
    case Pending::Kind::File: {
        const FileJob& job = *pending.job;
        if (!job.passOnly)
            ++progress_.filesDone;
        if (job.outcome.ok && !job.passOnly)
            ++state_.WipedCount;
        else if (!job.outcome.ok && !Stopping())
            ShowHeld(false, pending.path, job.outcome, job.folder.Get(), pending.name);
        return job.outcome;
    }
    case Pending::Kind::Folder: {
        const Outcome outcome = OffThread(
            [&] { return RemoveFolderIn(pending.folder.Get(), pending.name, pending.info, false); });
        if (!outcome.ok)
            ShowHeld(true, pending.path, outcome, pending.folder.Get(), pending.name);
        if (pending.root)
            rootRemoved_ = outcome.ok;
        return outcome;
    }
    case Pending::Kind::Failure:
        ShowHeld(true, pending.path, pending.outcome, pending.folder.Get(), pending.name);
        return pending.outcome;
    }
    return {};
}

void Shredder::FinishAll()
{
    while (!pending_.empty()) {
        FinishNext();
        PumpIfDue();
    }
}

Shredder::Outcome Shredder::OffThread(const std::function<Outcome()>& work)
{
    Outcome outcome;
    std::atomic<bool> done = false;
    Pool().Submit([&] {
        outcome = work();
        done.store(true, std::memory_order_release);
    });
    ServeUntil([&done] { return done.load(std::memory_order_acquire); });
    return outcome;
}

IoPool& Shredder::Pool()
{
    // A thread more than files in flight, so that the walk's own work off
    // the window's thread never waits behind the files.
    if (!pool_)
        pool_ = std::make_unique<IoPool>(filesInFlight_ + 1);
    return *pool_;
}

void Shredder::ShowHeld(bool folder, const std::string& path, const Outcome& outcome, int dirFd,
                        const std::string& name)
{
    control_.Hold();
    if (folder)
        ShowFolderFailure(path, outcome, dirFd, name);
    else
        ShowFileFailure(path, outcome, dirFd, name);
    control_.Release();
}

void Shredder::QueueFolderFailure(const std::string& path, const Outcome& outcome, int dirFd,
                                  const std::string& name)
{
    Pending pending;
    pending.kind = Pending::Kind::Failure;
    pending.path = path;
    pending.name = name;
    pending.folder = Duplicate(dirFd);
    pending.outcome = outcome;
    Queue(std::move(pending));
}

bool Shredder::OverwritePass(const std::string& path)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.DropSpareBuffers(); });
    BeginEntry(false);
    const auto [folderPath, name] = SplitPath(path);
    const UniqueFd folder = OpenFolderPath(folderPath, nullptr);
    if (!folder.IsOpen())
        return false;
    StartFile(folder.Get(), name, path, 1, nullptr, true);
    if (pending_.empty())
        return false;
    ServeUntilDone(*pending_.front().job);
    const bool ok = pending_.front().job->outcome.ok;
    pending_.pop_front();
    return ok;
}

bool Shredder::ShredFile(const std::string& path, int passes)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.DropSpareBuffers(); });
    BeginEntry(false);
    host_.SetStatusText("Wiping " + path);
    // Served once as the file is named, so that a Stop clicked then takes
    // effect before anything of it is touched, however fast its shred.
    Pump();
    // The folder as the user wrote it, links in its path followed; from here
    // on everything happens inside that one folder.
    const auto [folderPath, name] = SplitPath(path);
    int error = 0;
    const UniqueFd folder = OpenFolderPath(folderPath, &error);
    if (!folder.IsOpen()) {
        if (!Stopping())
            ShowFileFailure(path, {false, FailedStep::Open, error}, AT_FDCWD, path);
        return false;
    }
    StartFile(folder.Get(), name, path, passes, nullptr);
    if (pending_.empty())
        return false;  // stopped before it began
    return FinishNext().ok;
}

Shredder::Outcome Shredder::RemoveFolderIn(int holderFd, const std::string& name, const EntryInfo& info, bool link)
{
    // Only what the walk held (or, when it could not be entered, what was
    // found) is removed: a name that leads elsewhere now is left as it is.
    EntryInfo now;
    if (const int error = InspectAt(holderFd, name, now); error != 0)
        return {false, FailedStep::RemoveFolder, error};
    if (!SameFile(now, info))
        return {false, FailedStep::RemoveFolder, ENOENT};
    if (!link && now.kind != EntryKind::Directory)
        return {false, FailedStep::RemoveFolder, ENOTDIR};

    const std::string candidate = RenameToCoverName(control_, holderFd, name, true);
    const bool renamed = candidate != name;
    if (const int error = link ? DeleteAt(holderFd, candidate) : RemoveDirAt(holderFd, candidate); error != 0) {
        if (renamed)
            RenameAt(holderFd, candidate, name);
        return {false, link ? FailedStep::Delete : FailedStep::RemoveFolder, error};
    }
    return {};
}

bool Shredder::ShredFolder(const std::string& path)
{
    // The pass buffers kept for the entry's files go back to the system with it.
    const AtExit dropBuffers([this] { control_.DropSpareBuffers(); });
    const std::string own = WithoutTrailingSlashes(path);
    BeginEntry(true);
    // Checked before anything is listed or changed.
    if (path.empty() || NamesRoot(path) || EndsInDotName(own)) {
        ShowFolderFailure(path, {false, FailedStep::Refused, 0}, AT_FDCWD, path);
        return false;
    }

    // The folder that holds the listed one is reached as the user wrote its
    // path; the listed folder itself and everything in it only from there.
    const auto [holderPath, name] = SplitPath(own);
    int error = 0;
    const UniqueFd holder = OpenFolderPath(holderPath, &error);
    EntryInfo info;
    if (holder.IsOpen())
        error = InspectAt(holder.Get(), name, info);
    const bool found = holder.IsOpen() && error == 0;
    // "link/" names the folder behind a link; that folder is never entered,
    // only the link itself is removed.
    const bool link = found && info.kind == EntryKind::Symlink;
    // First, so that the entries of a read-only folder can be removed.
    if (found && !link)
        ClearReadOnlyAt(holder.Get(), name, &info);
    host_.SetStatusText("Wiping " + path);

    std::optional<Outcome> listing;
    if (found && info.kind == EntryKind::Directory) {
        int listError = 0;
        UniqueFd folder = OpenFolderAt(holder.Get(), name, &listError);
        EntryInfo held;
        if (folder.IsOpen())
            listError = InspectAt(folder.Get(), "", held);
        if (folder.IsOpen() && listError == 0) {
            // Every name is read before any is shredded, so the cover names
            // that the walk itself creates are never visited.
            if (auto entries = ListFolder(folder.Get(), &listError)) {
                CountFound(*entries);
                FolderStack stack(holder.Get(), openFolderLimit_);
                stack.Push({name, held, std::move(folder), std::move(*entries)});
                std::string shown = path.back() == '/' ? path : path + "/";
                return Walk(stack, shown, path);
            }
        }
        listing = Outcome{false, FailedStep::List, listError};
    }

    const Outcome removal = found ? RemoveFolderIn(holder.Get(), name, info, link)
                                  : Outcome{false, FailedStep::List, error};
    if (removal.ok)
        return true;
    ShowFolderFailure(path, listing ? *listing : removal, holder.IsOpen() ? holder.Get() : AT_FDCWD,
                      holder.IsOpen() ? name : own);
    return false;
}

bool Shredder::Walk(FolderStack& stack, std::string& shown, const std::string& rootPath)
{
    while (!stack.Empty()) {
        const std::size_t index = stack.Size() - 1;
        FolderStack::Level& folder = stack.Top();
        if (!folder.lost && folder.next < folder.entries.size()) {
            const DirEntry entry = folder.entries[folder.next++];
            // Room first, so that the look below is taken right before the
            // name is started, whatever happened while earlier files ended.
            MakeRoom();
            PumpIfDue();
            if (Stopping()) {
                folder.next = folder.entries.size();
                continue;
            }
            // Should this folder have been moved, or swapped for a link, since
            // it was entered, the rest of its names now belong wherever it
            // went: its walk ends here.
            EntryInfo now;
            const int holder = stack.HolderOf(index);
            if (holder < 0 || InspectAt(holder, folder.name, now) != 0 || !SameFile(now, folder.info)) {
                folder.next = folder.entries.size();
                continue;
            }
            // A link, even one to a folder, is never entered: the file
            // shredder removes the link itself and leaves its target alone.
            if (entry.kind == EntryKind::Directory) {
                EnterSubfolder(stack, shown, entry.name);
            } else {
                const int passes = host_.CoverTimes();
                const std::string path = shown + entry.name;
                host_.SetStatusText("Wiping " + path);
                StartFile(folder.fd.Get(), entry.name, path, passes, &folder.info);
            }
            continue;
        }

        // Done with this folder: out of the folder that holds it, under its
        // cover name, unless that is no longer where it sits. That comes once
        // every file started in it is done; the walk goes on meanwhile.
        const int holder = stack.HolderOf(index);
        const std::string path = index == 0 ? rootPath : shown.substr(0, shown.size() - 1);
        Pending removal;
        removal.path = path;
        removal.name = folder.name;
        removal.folder = Duplicate(holder);
        if (!folder.lost && holder >= 0 && removal.folder.IsOpen()) {
            removal.kind = Pending::Kind::Folder;
            removal.info = folder.info;
            removal.root = index == 0;
        } else {
            removal.kind = Pending::Kind::Failure;
            removal.outcome = {false, FailedStep::RemoveFolder, folder.error};
            if (holder < 0 && index > 0)
                removal.outcome.error = stack.At(index - 1).error;
            else if (holder >= 0 && !folder.lost)
                removal.outcome.error = EMFILE;  // no handle left to remove it through
        }
        shown.resize(folder.baseLength);
        stack.Pop();
        Queue(std::move(removal));
    }
    FinishAll();
    return rootRemoved_;
}

void Shredder::EnterSubfolder(FolderStack& stack, std::string& shown, const std::string& name)
{
    FolderStack::Level& folder = stack.Top();
    const int holder = folder.fd.Get();
    const std::string path = shown + name;

    EntryInfo info;
    const int error = InspectAt(holder, name, info);
    // Another file system mounted inside the listed tree (a bind mount of a
    // folder kept elsewhere among them) is not entered, nor its mode changed:
    // it is left with all it holds, and so the folders above it stay too.
    if (error == 0 && IsOtherMount(folder.info, info)) {
        host_.SetStatusText("Wiping " + path);
        QueueFolderFailure(path, {false, FailedStep::Refused, 0}, holder, name);
        return;
    }
    if (error == 0)
        ClearReadOnlyAt(holder, name, &info);
    host_.SetStatusText("Wiping " + path);

    int listError = error;
    UniqueFd child;
    if (error == 0)
        child = OpenFolderAt(holder, name, &listError);
    if (child.IsOpen()) {
        EntryInfo held;
        listError = InspectAt(child.Get(), "", held);
        if (listError == 0 && IsOtherMount(folder.info, held)) {
            QueueFolderFailure(path, {false, FailedStep::Refused, 0}, holder, name);
            return;
        }
        if (listError == 0) {
            if (auto entries = ListFolder(child.Get(), &listError)) {
                CountFound(*entries);
                FolderStack::Level level{name, held, std::move(child), std::move(*entries)};
                level.baseLength = shown.size();
                shown = path + "/";
                stack.Push(std::move(level));
                return;
            }
        }
    }

    // Not entered (it could not be listed, or it is no longer a folder): an
    // empty folder that cannot be listed still goes, if it is what was found.
    const Outcome listing{false, FailedStep::List, listError};
    const Outcome removal = error == 0 ? RemoveFolderIn(holder, name, info, false) : listing;
    if (!removal.ok)
        QueueFolderFailure(path, listing, holder, name);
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
