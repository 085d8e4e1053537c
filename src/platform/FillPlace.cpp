// SPDX-License-Identifier: GPL-3.0-or-later
#include "FillPlace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "FileSystems.h"
#include "ExtentMap.h"
#include "Paths.h"
#include "WholeFiles.h"

namespace vz {

namespace {

constexpr const char* kFillPrefix = "fill-";
// Made inside the hidden folder right after the folder itself: a folder of
// that name without it was not made by a fill, and is never cleared.
constexpr const char* kMadeByFill = "made-by-vevizarivoz";

// The kernel's name of a file system type, as the mount table has it; "" when unknown.
std::string TypeName(unsigned long magic)
{
    const FileSystemKind* known = FileSystemOfType(magic);
    return known != nullptr ? known->typeName : "";
}

bool KeepsFilesInMemory(unsigned long type)
{
    const FileSystemKind* known = FileSystemOfType(type);
    return known != nullptr && known->fill == FillLimit::MemoryBacked;
}

// The folder where the file system open as fd (of statfs type) puts what is
// written to it, when that is another file system: an overlay's upper layer,
// or the source folder of a FUSE file system that names one (bindfs and the
// like). "" when there is none to be seen: the FUSE file systems of a device,
// a network or an archive.
std::string FolderBehind(int fd, unsigned long type)
{
    if (TypeName(type) == "overlay")
        return MountOptionValue(MountOptionsOf(fd), "upperdir");
    if (TypeName(type) == "fuse") {
        const std::string source = MountSourceOf(fd);
        struct stat st {};
        if (!source.empty() && source.front() == '/' && ::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return source;
    }
    return {};
}

// Follows the file system of fd down to what keeps its files, layer by layer
// (a few at most), and says whether that is memory.
void LookThroughLayers(int fd, FillSpace& space)
{
    constexpr int kMostLayers = 4;
    UniqueFd held;
    int at = fd;
    unsigned long type = space.type;
    for (int layer = 0; layer < kMostLayers && !KeepsFilesInMemory(type); ++layer) {
        const std::string folder = FolderBehind(at, type);
        if (folder.empty())
            break;
        UniqueFd next(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct statfs facts {};
        if (!next.IsOpen() || ::fstatfs(next.Get(), &facts) != 0)
            break;  // not to be seen from here: nothing is claimed
        held = std::move(next);
        at = held.Get();
        type = static_cast<unsigned long>(facts.f_type);
        space.keptIn = folder;
        space.keptOn = TypeName(type);
    }
    space.memoryBacked = KeepsFilesInMemory(type);
    if (!space.memoryBacked || type == space.type) {
        space.keptIn.clear();
        space.keptOn.clear();
    }
}

// The record lists full paths of hidden fill folders, each ended by a NUL:
// a path can hold any other byte.
std::vector<std::string> SplitRecord(const std::string& bytes)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start)
            paths.push_back(bytes.substr(start, end - start));
    return paths;
}

std::string JoinRecord(const std::vector<std::string>& paths)
{
    std::string bytes;
    for (const std::string& path : paths)
        bytes += path + '\0';
    return bytes;
}

// The record is read, changed and written back under a lock of its own, so
// that two programs starting at once lose no line of it.
template <typename Change>
void ChangeRecord(const std::string& recordPath, Change change)
{
    const std::string folder = FolderOf(recordPath);
    if (CreateFolders(folder) != 0)
        return;
    const UniqueFd lock(::open((recordPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.IsOpen())
        ::flock(lock.Get(), LOCK_EX);
    int error = 0;
    std::vector<std::string> paths = SplitRecord(ReadWholeFile(recordPath, &error).value_or(std::string()));
    const std::vector<std::string> before = paths;
    change(paths);
    if (paths == before)
        return;
    if (paths.empty()) {
        ::unlink(recordPath.c_str());
        return;
    }
    AtomicWriteOptions options;
    options.mode = 0600;
    WriteFileAtomically(recordPath, JoinRecord(paths), options);
}

// "fill-<number>", as NewFile names them.
bool IsFillName(const std::string& name)
{
    const std::size_t prefix = std::char_traits<char>::length(kFillPrefix);
    return name.size() > prefix && name.compare(0, prefix, kFillPrefix) == 0
           && name.find_first_not_of("0123456789", prefix) == std::string::npos;
}

// Removes the fill files of the hidden folder inside parentFd and the folder
// itself. A folder another run holds (its lock is taken) is left alone, and
// so is one that a fill did not make (a folder of the user's own that has
// the name): EEXIST. 0, ENOENT when there is no such folder, EBUSY when it
// is in use, or the errno.
int ClearHiddenIn(int parentFd)
{
    int error = 0;
    const UniqueFd hidden = OpenFolderAt(parentFd, kFillFolderName, &error);
    if (!hidden.IsOpen())
        return error;
    struct stat st {};
    if (::fstat(hidden.Get(), &st) != 0)
        return errno;
    // Only a folder of this user's: on a shared drive another user's folder
    // of the same name is theirs.
    if (st.st_uid != ::geteuid())
        return EPERM;
    if (::flock(hidden.Get(), LOCK_EX | LOCK_NB) != 0)
        return EBUSY;
    EntryInfo mark;
    if (InspectAt(hidden.Get(), kMadeByFill, mark) != 0 || mark.kind != EntryKind::RegularFile)
        return EEXIST;
    if (const auto entries = ListFolder(hidden.Get(), &error)) {
        for (const DirEntry& entry : *entries)
            if (entry.kind == EntryKind::RegularFile && IsFillName(entry.name))
                DeleteAt(hidden.Get(), entry.name);
    }
    DeleteAt(hidden.Get(), kMadeByFill);
    return RemoveDirAt(parentFd, kFillFolderName);
}

} // namespace

std::uint64_t FillSpace::Reachable() const
{
    return (::geteuid() == 0 ? freeBlocks : availableBlocks) * blockSize;
}

std::uint64_t FillSpace::ReservedForRoot() const
{
    return ::geteuid() == 0 || freeBlocks < availableBlocks ? 0 : freeBlocks - availableBlocks;
}

Result<FillSpace> FillSpaceOf(int folderFd)
{
    struct statfs facts {};
    if (::fstatfs(folderFd, &facts) != 0)
        return Failure{errno, "cannot tell the free space of the folder"};
    FillSpace space;
    space.type = static_cast<unsigned long>(facts.f_type);
    const FileSystemKind* known = FileSystemOfType(space.type);
    space.fileSystem = known != nullptr ? known->typeName : "";
    space.limit = known != nullptr ? known->fill : FillLimit::None;
    space.blockSize = static_cast<std::uint64_t>(facts.f_bsize);
    space.totalBlocks = facts.f_blocks;
    space.freeBlocks = facts.f_bfree;
    space.availableBlocks = facts.f_bavail;
    LookThroughLayers(folderFd, space);
    return space;
}

std::string FillRecordPath()
{
    const std::string state = XdgFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? std::string() : state + "/VeviZarivoz/fill-folders";
}

FillPlace::~FillPlace()
{
    RemoveNamed();
}

int FillPlace::Open(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return errno;
    path_ = real;
    std::free(real);
    folder_.Reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder_.IsOpen() ? 0 : errno;
}

UniqueFd FillPlace::NewFile(int* error)
{
    if (!tmpfileRefused_) {
        UniqueFd file(::openat(folder_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (file.IsOpen())
            return file;
        // Told apart from a folder the user may not write to: these mean the
        // file system has no unnamed files (EISDIR from kernels before them).
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            *error = errno;
            return {};
        }
        tmpfileRefused_ = true;
    }
    if (!hidden_.IsOpen()) {
        if (const int failed = OpenHidden(); failed != 0) {
            *error = failed;
            return {};
        }
    }
    const std::string name = kFillPrefix + std::to_string(names_.size() + 1);
    UniqueFd file(::openat(hidden_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen()) {
        *error = errno;
        return {};
    }
    names_.push_back(name);
    return file;
}

int FillPlace::OpenHidden()
{
    if (recordPath_.empty())
        return ENOENT;  // no home: a killed run could not be cleared later
    const std::string hiddenPath = HiddenPath();
    // Written down before the folder exists: a kill at any later point
    // leaves a record of it.
    bool recordedBefore = false;
    ChangeRecord(recordPath_, [&](std::vector<std::string>& paths) {
        recordedBefore = std::find(paths.begin(), paths.end(), hiddenPath) != paths.end();
        if (!recordedBefore)
            paths.push_back(hiddenPath);
    });
    // What a killed run left here goes first; a folder that no fill made is
    // left as it is, and is in the way.
    ClearHiddenIn(folder_.Get());
    int error = ::mkdirat(folder_.Get(), kFillFolderName, 0700) == 0 ? 0 : errno;
    if (error == 0) {
        hidden_ = OpenFolderAt(folder_.Get(), kFillFolderName, &error);
        // Held for the life of the fill: another program's start leaves it alone.
        if (hidden_.IsOpen())
            ::flock(hidden_.Get(), LOCK_EX | LOCK_NB);
    }
    if (hidden_.IsOpen()) {
        const UniqueFd mark(::openat(hidden_.Get(), kMadeByFill, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (mark.IsOpen())
            return 0;
        error = errno;
        hidden_.Reset();
        RemoveDirAt(folder_.Get(), kFillFolderName);
    }
    // The record names only what a fill made.
    if (!recordedBefore && error == EEXIST)
        DropFromRecord(hiddenPath);
    return error;
}

std::string FillPlace::HiddenPath() const
{
    return (path_ == "/" ? std::string() : path_) + "/" + kFillFolderName;
}

void FillPlace::DropFromRecord(const std::string& hiddenPath)
{
    ChangeRecord(recordPath_, [&](std::vector<std::string>& paths) {
        paths.erase(std::remove(paths.begin(), paths.end(), hiddenPath), paths.end());
    });
}

void FillPlace::RemoveNamed()
{
    if (!hidden_.IsOpen())
        return;
    for (const std::string& name : names_)
        DeleteAt(hidden_.Get(), name);
    names_.clear();
    DeleteAt(hidden_.Get(), kMadeByFill);
    hidden_.Reset();
    const int error = RemoveDirAt(folder_.Get(), kFillFolderName);
    if (error == 0 || error == ENOENT)
        DropFromRecord(HiddenPath());
}

int ClearLeftFillFolders(const std::string& recordPath)
{
    // Without a record no fill ever needed one: nothing to clear, and no
    // state folder or lock is made for nothing at every start.
    struct stat st {};
    if (recordPath.empty() || ::lstat(recordPath.c_str(), &st) != 0)
        return 0;
    int cleared = 0;
    ChangeRecord(recordPath, [&](std::vector<std::string>& paths) {
        std::vector<std::string> kept;
        for (const std::string& path : paths) {
            int error = 0;
            const UniqueFd parent = OpenFolderPath(FolderOf(path), &error);
            if (!parent.IsOpen()) {
                // Its drive is not mounted now: cleared at a later start.
                kept.push_back(path);
                continue;
            }
            const int result = ClearHiddenIn(parent.Get());
            if (result == 0)
                ++cleared;
            else if (result == EBUSY)
                kept.push_back(path);  // a run in progress holds it
        }
        paths = std::move(kept);
    });
    return cleared;
}

} // namespace vz
