// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderHandles.h"
#include "platform/FolderHandlesInternal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vz {

namespace {

EntryKind KindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISREG(mode))
        return EntryKind::RegularFile;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Other;
}

bool LStat(const std::string& path, struct stat& st)
{
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A hard link never replaces its new name (EEXIST), so link+unlink is a
// no-replace rename for anything that is not a folder. linkat without
// AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
int RenameByLink(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0)
        return errno;
    if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
        // Leave the file under its old name only, as if nothing happened.
        const int saved = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        return saved;
    }
    return 0;
}

// rename(2) replaces an empty folder but never a non-empty one, and mkdir
// fails on any taken name; so a placeholder we just created is the only
// thing the rename can replace.
int RenameByPlaceholder(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::mkdirat(toDir, to.c_str(), 0700) != 0)
        return errno;
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) {
        const int saved = errno;
        ::unlinkat(toDir, to.c_str(), AT_REMOVEDIR);
        return saved;
    }
    return 0;
}

int RenameWithoutFlag(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    struct stat st {};
    if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? RenameByPlaceholder(fromDir, from, toDir, to) : RenameByLink(fromDir, from, toDir, to);
}

} // namespace

namespace detail {

int RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to, RenameStrategy strategy)
{
    if (from.empty() || to.empty())
        return ENOENT;
    if (strategy == RenameStrategy::Native) {
        if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // EINVAL: the file system does not know the flag; ENOSYS: the kernel
        // does not know the call. Anything else is a real refusal.
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
    }
    return RenameWithoutFlag(dirFd, from, dirFd, to);
}

} // namespace detail

UniqueFd::UniqueFd(UniqueFd&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        Reset(std::exchange(other.fd_, -1));
    return *this;
}

UniqueFd::~UniqueFd()
{
    Reset();
}

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int InspectAt(int dirFd, const std::string& name, EntryInfo& info)
{
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
    // Everything but the times of change: asking for those marks them as
    // seen, and the next write to the file then changes its inode even in
    // the same clock tick as the last one (see LeasedFile).
    constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO |
                               STATX_SIZE | STATX_BLOCKS | STATX_BTIME | STATX_MNT_ID;
    if (::statx(dirFd, name.c_str(), flags, kMask, &sx) != 0)
        return errno;
    info = {};
    info.mode = sx.stx_mode;
    info.kind = KindOfMode(sx.stx_mode);
    info.id = {makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino)};
    info.links = sx.stx_nlink;
    info.size = sx.stx_size;
    if (sx.stx_mask & STATX_MNT_ID)
        info.mountId = sx.stx_mnt_id;
    info.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    if (sx.stx_mask & STATX_BTIME) {
        info.hasBirth = true;
        info.birthSeconds = sx.stx_btime.tv_sec;
        info.birthNanoseconds = sx.stx_btime.tv_nsec;
    }
    return 0;
}

bool IsOtherMount(const EntryInfo& folder, const EntryInfo& entry)
{
    if (entry.mountRoot)
        return true;
    if (entry.mountId != 0 && folder.mountId != 0)
        return entry.mountId != folder.mountId;
    // Kernels before 5.8 tell neither: then a folder on another device is
    // another file system. Not for files: an overlay reports the device of
    // the layer a file comes from, not its own.
    return entry.kind == EntryKind::Directory && entry.id.device != folder.id.device;
}

bool IsMountPointAt(int dirFd, const std::string& name)
{
    EntryInfo entry;
    if (name.empty() || InspectAt(dirFd, name, entry) != 0)
        return false;
    // A mounted file, rather than a folder, has no folder of its own to
    // compare with; only the kernel's word tells it.
    if (entry.mountRoot || entry.kind != EntryKind::Directory)
        return entry.mountRoot;
    EntryInfo above;
    if (InspectAt(dirFd, name + "/..", above) != 0)
        return false;
    // Without the kernel's word the root folder, its own parent, is on no
    // other device than the folder above it, yet it is a mount's root.
    const bool rootFolder = entry.mountId == 0 && entry.id == above.id;
    return rootFolder || IsOtherMount(above, entry);
}

bool IsMountPoint(const std::string& path)
{
    return IsMountPointAt(AT_FDCWD, path);
}

bool SameFile(const EntryInfo& a, const EntryInfo& b)
{
    if (a.id != b.id)
        return false;
    return !(a.hasBirth && b.hasBirth)
        || (a.birthSeconds == b.birthSeconds && a.birthNanoseconds == b.birthNanoseconds);
}

std::optional<EntryKind> KindOf(const std::string& path)
{
    struct stat st {};
    if (!LStat(path, st))
        return std::nullopt;
    return KindOfMode(st.st_mode);
}

bool FileExists(const std::string& path)
{
    const std::optional<EntryKind> kind = KindOf(path);
    return kind && *kind != EntryKind::Directory;
}

bool DirectoryExists(const std::string& path)
{
    return KindOf(path) == EntryKind::Directory;
}

void RaiseOpenFileLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

UniqueFd OpenFolderPath(const std::string& path, int* error)
{
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && error != nullptr)
        *error = path.empty() ? ENOENT : errno;
    return UniqueFd(fd);
}

UniqueFd OpenFolderAt(int dirFd, const std::string& name, int* error)
{
    const int fd = name.empty() ? -1 : ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error != nullptr)
        *error = name.empty() ? ENOENT : errno;
    return UniqueFd(fd);
}

std::optional<std::vector<DirEntry>> ListFolder(int folderFd, int* error)
{
    const auto fail = [error](int code) -> std::optional<std::vector<DirEntry>> {
        if (error != nullptr)
            *error = code;
        return std::nullopt;
    };
    // The listing closes what it reads from, so it reads from a copy of the
    // handle; the copy shares the read position, which starts over here.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return fail(errno);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int code = errno;
        ::close(copy);
        return fail(code);
    }
    ::rewinddir(dir);

    std::vector<DirEntry> entries;
    int failed = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            failed = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        EntryKind kind = EntryKind::Other;
        switch (entry->d_type) {
        case DT_DIR: kind = EntryKind::Directory; break;
        case DT_REG: kind = EntryKind::RegularFile; break;
        case DT_LNK: kind = EntryKind::Symlink; break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                kind = KindOfMode(st.st_mode);
            } else if (errno == ENOENT) {
                continue;  // gone since the folder was read
            }
            break;
        }
        default: break;
        }
        entries.push_back({name, kind});
    }
    ::closedir(dir);
    if (failed != 0)
        return fail(failed);
    return entries;
}

int RenameAt(int dirFd, const std::string& from, const std::string& to)
{
    return detail::RenameNoReplaceAt(dirFd, from, to, detail::RenameStrategy::Native);
}

int DeleteAt(int dirFd, const std::string& name)
{
    if (name.empty())
        return ENOENT;
    return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
}

bool DeleteFile(const std::string& path)
{
    return DeleteAt(AT_FDCWD, path) == 0;
}

int RemoveDirAt(int dirFd, const std::string& name)
{
    if (name.empty())
        return ENOENT;
    return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

void ClearReadOnlyAt(int dirFd, const std::string& name, const EntryInfo* known)
{
    mode_t mode = 0;
    if (known != nullptr) {
        mode = known->mode;
    } else {
        struct stat st {};
        if (name.empty() || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        mode = st.st_mode;
    }
    if (S_ISLNK(mode))
        return;
    // A file is opened for reading and writing by an overwrite pass, so a
    // file the owner cannot read could never be shredded. A folder also needs
    // search permission to reach its names, or it could never be emptied and
    // removed.
    mode_t wanted = S_IRUSR | S_IWUSR;
    if (S_ISDIR(mode))
        wanted |= S_IXUSR;
    const mode_t bits = mode & 07777;
    if ((bits & wanted) == wanted)
        return;
    // NOFOLLOW: should the name have become a link since the look, the
    // change is refused instead of landing on the link's target. A refused
    // change leaves the mode as it was; the step that needed it then says why.
    if (::fchmodat(dirFd, name.c_str(), bits | wanted, AT_SYMLINK_NOFOLLOW) != 0)
        return;
}

} // namespace vz
