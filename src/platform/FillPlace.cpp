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
#include "Paths.h"
#include "WholeFiles.h"

namespace vz {

namespace {

constexpr const char* kFillPrefix = "fill-";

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

bool IsFillName(const std::string& name)
{
    return name.compare(0, std::char_traits<char>::length(kFillPrefix), kFillPrefix) == 0;
}

// Removes the fill files of the hidden folder inside parentFd and the folder
// itself. A folder another run holds (its lock is taken) is left alone.
// 0, ENOENT when there is no such folder, EBUSY when it is in use, or the errno.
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
    if (const auto entries = ListFolder(hidden.Get(), &error)) {
        for (const DirEntry& entry : *entries)
            if (entry.kind == EntryKind::RegularFile && IsFillName(entry.name))
                DeleteAt(hidden.Get(), entry.name);
    }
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
    space.memoryBacked = space.limit == FillLimit::MemoryBacked;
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
    const std::string hiddenPath = (path_ == "/" ? std::string() : path_) + "/" + kFillFolderName;
    // Written down before the folder exists: a kill at any later point
    // leaves a record of it.
    ChangeRecord(recordPath_, [&](std::vector<std::string>& paths) {
        if (std::find(paths.begin(), paths.end(), hiddenPath) == paths.end())
            paths.push_back(hiddenPath);
    });
    // What a killed run left here goes first.
    ClearHiddenIn(folder_.Get());
    if (::mkdirat(folder_.Get(), kFillFolderName, 0700) != 0)
        return errno;
    int error = 0;
    hidden_ = OpenFolderAt(folder_.Get(), kFillFolderName, &error);
    if (!hidden_.IsOpen())
        return error;
    // Held for the life of the fill: another program's start leaves it alone.
    ::flock(hidden_.Get(), LOCK_EX | LOCK_NB);
    return 0;
}

void FillPlace::RemoveNamed()
{
    if (!hidden_.IsOpen())
        return;
    for (const std::string& name : names_)
        DeleteAt(hidden_.Get(), name);
    names_.clear();
    hidden_.Reset();
    const int error = RemoveDirAt(folder_.Get(), kFillFolderName);
    if (error == 0 || error == ENOENT) {
        const std::string hiddenPath = (path_ == "/" ? std::string() : path_) + "/" + kFillFolderName;
        ChangeRecord(recordPath_, [&](std::vector<std::string>& paths) {
            paths.erase(std::remove(paths.begin(), paths.end(), hiddenPath), paths.end());
        });
    }
}

int ClearLeftFillFolders(const std::string& recordPath)
{
    if (recordPath.empty())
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
