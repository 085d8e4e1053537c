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

// A file up to this size is generated whole and written with one write, so a
// stop during its pass leaves nothing of that pass on the disk. Larger files
// go in chunks so that memory stays bounded whatever the file size.
constexpr std::uint64_t kWholeFileLimit = 16u << 20;
constexpr std::size_t kChunkSize = 4u << 20;
// A large file's chunks are handed to the device as soon as they are
// written, and at most this many are left in flight before the next one is
// generated: the disk stays busy while the next chunk is computed, dirty
// pages never pile up, and no single wait holds the window for long.
constexpr std::size_t kChunksInFlight = 2;
// Besides, a flush to the device every so often: the device's own cache may
// hold everything handed to it, and one flush of a whole large pass at its
// end would hold the window for the better part of a second.
constexpr std::uint64_t kSyncInterval = 32u << 20;
// Freeing the blocks of a large file at its delete takes the file system a
// while (about 0.2 s per 512 MiB here); shrinking it step by step first, with
// the window served between the steps, spreads that out.
constexpr std::uint64_t kShrinkStep = 64u << 20;
// How much is generated between two looks at the pump clock.
constexpr std::size_t kPumpSlice = 64u << 10;

const std::string kCoverName = "########";
const std::string kCaption = "Information";
constexpr unsigned kInformationFlags = MB_TASKMODAL | MB_ICONINFORMATION;

// Overwritten bytes that are already on the device are of no use in the page
// cache. Dropping them as the pass goes spreads over the pass the cost that
// the delete would otherwise pay at once for a large file (evicting every
// cached page), and leaves the cache to the user's other work.
void DropCached(int fd, std::uint64_t from, std::uint64_t to)
{
    if (to > from)
        ::posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
}

// A cover-name candidate is taken for a file by anything but a folder, and
// for a folder by a folder, as FileExists and DirectoryExists see it.
bool TakenByFile(int dirFd, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

bool TakenByFolder(int dirFd, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The first free cover name in dirFd: "########", then "########1", ...
std::string CoverName(int dirFd, bool (*taken)(int, const std::string&))
{
    std::string candidate = kCoverName;
    for (int counter = 1; taken(dirFd, candidate); ++counter)
        candidate = kCoverName + std::to_string(counter);
    return candidate;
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
    : host_(host), state_(state), generator_(generator)
{
}

void Shredder::Pump()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ >= progressInterval_) {
        host_.ReportProgress(progress_);
        lastReport_ = now;
    }
    host_.ProcessMessages();
    lastPump_ = std::chrono::steady_clock::now();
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
}

void Shredder::CountFound(const std::vector<DirEntry>& entries)
{
    progress_.filesFound += static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const DirEntry& e) { return e.kind != EntryKind::Directory; }));
}

bool Shredder::Generate(std::uint8_t* out, std::size_t length)
{
    while (length != 0) {
        const std::size_t slice = std::min(length, kPumpSlice);
        generator_.Fill(out, slice);
        out += slice;
        length -= slice;
        PumpIfDue();
        if (state_.StopRequested)
            return false;
    }
    return true;
}

void Shredder::ShrinkInSteps(int dirFd, const std::string& name, const std::optional<FileId>& identity)
{
    // Most files are small: a look at the size spares them an open. A file
    // with another name left keeps its blocks after the delete, and shrinking
    // it would cut short the file under that other name, which was not listed
    // (with no pass made, its content is still the user's).
    struct stat before {};
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)
        || before.st_nlink > 1 || static_cast<std::uint64_t>(before.st_size) <= kShrinkStep)
        return;
    const UniqueFd fd(::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen())
        return;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return;
    if (identity && *identity != FileId{st.st_dev, st.st_ino})
        return;  // not the file that was overwritten
    for (auto size = static_cast<std::uint64_t>(st.st_size); size > kShrinkStep;) {
        size -= kShrinkStep;
        if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
            break;
        PumpIfDue();
    }
}

bool Shredder::OverwritePass(const std::string& path)
{
    const auto [folderPath, name] = SplitPath(path);
    const UniqueFd folder = OpenFolderPath(folderPath, nullptr);
    if (!folder.IsOpen())
        return false;
    std::optional<FileId> identity;
    return OverwritePassIn(folder.Get(), name, identity).ok;
}

Shredder::Outcome Shredder::OverwritePassIn(int dirFd, const std::string& name, std::optional<FileId>& identity)
{
    ExclusiveFile file;
    if (const ExclusiveFile::Result opened = file.Open(dirFd, name); opened != ExclusiveFile::Result::Ok)
        return {false, opened == ExclusiveFile::Result::InUse ? FailedStep::InUse : FailedStep::Open, file.Error()};
    // Each pass finds the file by its name again; should another file have
    // been put under the name since the first pass, it is not overwritten.
    if (identity && *identity != file.Id())
        return {false, FailedStep::Open, 0};
    identity = file.Id();
    if (state_.StopRequested)
        return {false, FailedStep::Open, 0};

    const std::uint64_t size = file.Size();
    progress_.fileSize = size;
    const std::size_t bufferSize = size <= kWholeFileLimit ? static_cast<std::size_t>(size) : kChunkSize;
    std::unique_ptr<std::uint8_t[]> buffer;
    if (bufferSize != 0) {
        buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
        if (!buffer)
            return {false, FailedStep::Write, ENOMEM};
    }

    std::uint64_t offset = 0;
    std::uint64_t unsynced = 0;
    std::uint64_t settled = 0;  // everything before this offset has reached the device
    while (offset < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size - offset));
        if (!Generate(buffer.get(), length))
            return {false, FailedStep::Write, 0};
        if (!file.WriteAt(offset, buffer.get(), length))
            return {false, FailedStep::Write, file.Error()};
        offset += length;
        unsynced += length;
        progress_.fileWritten += length;
        progress_.entryWritten += length;
        if (offset < size) {
            // Writeback hints only; the flush at the end is what the pass
            // relies on, so a file system that ignores them loses nothing.
            ::sync_file_range(file.Descriptor(), static_cast<off_t>(offset - length), static_cast<off_t>(length),
                              SYNC_FILE_RANGE_WRITE);
            if (offset - settled > kChunksInFlight * bufferSize) {
                const std::uint64_t until = offset - kChunksInFlight * bufferSize;
                ::sync_file_range(file.Descriptor(), static_cast<off_t>(settled), static_cast<off_t>(until - settled),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                DropCached(file.Descriptor(), settled, until);
                settled = until;
            }
            if (unsynced >= kSyncInterval) {
                if (!file.Sync())
                    return {false, FailedStep::Flush, file.Error()};
                DropCached(file.Descriptor(), settled, offset);
                unsynced = 0;
                settled = offset;
            }
            PumpIfDue();
            if (state_.StopRequested)
                return {false, FailedStep::Write, 0};
        }
    }
    if (!file.Sync())
        return {false, FailedStep::Flush, file.Error()};
    // Not for small files: each drop waits on every processor, which costs
    // more than a small file's pages are worth.
    if (size > kWholeFileLimit)
        DropCached(file.Descriptor(), settled, size);
    file.Close();
    return {};
}

Shredder::Outcome Shredder::ShredFileIn(int dirFd, const std::string& name, int passes, const EntryInfo* within)
{
    // A path that ends in "/" names no file; an empty name would make the
    // look below tell of the folder itself.
    if (name.empty())
        return {false, FailedStep::Open, ENOENT};
    EntryInfo info;
    const bool found = InspectAt(dirFd, name, info) == 0;
    // Something mounted on a file inside a listed folder is another file
    // system's file (a bind mount of a file kept elsewhere): like a mounted
    // folder, it is left alone.
    if (found && within != nullptr && IsOtherMount(*within, info))
        return {false, FailedStep::Refused, 0};
    if (found)
        ClearReadOnlyAt(dirFd, name, &info);

    // Links, FIFOs, sockets and devices are removed but never opened: writing
    // through them would change something outside what the user listed, and
    // opening a FIFO or a device can block or have effects of its own.
    const bool special = found && (info.kind == EntryKind::Symlink || info.kind == EntryKind::Other);
    Outcome outcome;
    std::optional<FileId> identity;
    progress_.passes = special ? 0 : passes;
    progress_.pass = 0;
    progress_.fileSize = 0;
    progress_.fileWritten = 0;
    if (!special) {
        for (int pass = 0; pass < passes && outcome.ok; ++pass) {
            progress_.pass = pass + 1;
            Pump();
            outcome = OverwritePassIn(dirFd, name, identity);
        }
    }
    if (!outcome.ok)
        return outcome;

    std::string candidate = CoverName(dirFd, TakenByFile);
    const bool renamed = RenameAt(dirFd, name, candidate) == 0;
    if (!renamed)
        candidate = name;
    else if (!special)
        ShrinkInSteps(dirFd, candidate, identity);
    if (const int error = DeleteAt(dirFd, candidate); error != 0) {
        if (renamed)
            RenameAt(dirFd, candidate, name);
        return {false, FailedStep::Delete, error};
    }
    return {};
}

bool Shredder::ShredFile(const std::string& path, int passes)
{
    BeginEntry(false);
    host_.SetStatusText("Wiping " + path);
    // The folder as the user wrote it, links in its path followed; from here
    // on everything happens inside that one folder.
    const auto [folderPath, name] = SplitPath(path);
    int error = 0;
    const UniqueFd folder = OpenFolderPath(folderPath, &error);
    const Outcome outcome = folder.IsOpen() ? ShredFileIn(folder.Get(), name, passes, nullptr)
                                            : Outcome{false, FailedStep::Open, error};
    if (outcome.ok)
        ++state_.WipedCount;
    else if (!state_.StopRequested)
        ShowFileFailure(path, outcome, folder.IsOpen() ? folder.Get() : AT_FDCWD, folder.IsOpen() ? name : path);
    return outcome.ok;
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

    std::string candidate = CoverName(holderFd, TakenByFolder);
    const bool renamed = RenameAt(holderFd, name, candidate) == 0;
    if (!renamed)
        candidate = name;
    if (const int error = link ? DeleteAt(holderFd, candidate) : RemoveDirAt(holderFd, candidate); error != 0) {
        if (renamed)
            RenameAt(holderFd, candidate, name);
        return {false, link ? FailedStep::Delete : FailedStep::RemoveFolder, error};
    }
    return {};
}

bool Shredder::ShredFolder(const std::string& path)
{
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
    bool removed = false;
    while (!stack.Empty()) {
        const std::size_t index = stack.Size() - 1;
        FolderStack::Level& folder = stack.Top();
        if (!folder.lost && folder.next < folder.entries.size()) {
            const DirEntry entry = folder.entries[folder.next++];
            PumpIfDue();
            if (state_.StopRequested) {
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
                const Outcome outcome = ShredFileIn(folder.fd.Get(), entry.name, passes, &folder.info);
                ++progress_.filesDone;
                if (outcome.ok)
                    ++state_.WipedCount;
                else if (!state_.StopRequested)
                    ShowFileFailure(path, outcome, folder.fd.Get(), entry.name);
            }
            continue;
        }

        // Done with this folder: out of the folder that holds it, under its
        // cover name, unless that is no longer where it sits.
        const int holder = stack.HolderOf(index);
        const std::string path = index == 0 ? rootPath : shown.substr(0, shown.size() - 1);
        const std::string name = folder.name;
        const EntryInfo info = folder.info;
        Outcome outcome{false, FailedStep::RemoveFolder, folder.error};
        if (!folder.lost && holder >= 0) {
            folder.fd.Reset();
            outcome = RemoveFolderIn(holder, name, info, false);
        } else if (holder < 0 && index > 0) {
            outcome.error = stack.At(index - 1).error;
        }
        shown.resize(folder.baseLength);
        stack.Pop();
        if (!outcome.ok)
            ShowFolderFailure(path, outcome, holder, name);
        if (index == 0)
            removed = outcome.ok;
    }
    return removed;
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
        ShowFolderFailure(path, {false, FailedStep::Refused, 0}, holder, name);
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
            ShowFolderFailure(path, {false, FailedStep::Refused, 0}, holder, name);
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
        ShowFolderFailure(path, listing, holder, name);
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
