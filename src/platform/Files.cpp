#include "platform/Files.h"
#include "platform/FilesInternal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>

namespace vz {

namespace {

bool LStat(const std::string& path, struct stat& st)
{
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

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

// Chosen clear of SIGRTMIN itself, which timer and asynchronous I/O code
// tends to claim.
int BreakSignal()
{
    return SIGRTMIN + 7;
}

void IgnoreBreak(int) {}

// A lease break is announced by a signal to the holder. Left at its default
// (SIGIO, or an unhandled real-time signal) it would terminate the process, so
// the break signal gets an empty handler. The kernel also falls back to plain
// SIGIO when it cannot queue the real-time signal, so SIGIO gets the same
// handler unless someone else already handles it.
void InstallBreakHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = IgnoreBreak;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(BreakSignal(), &action, nullptr);

        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
            && !(current.sa_flags & SA_SIGINFO))
            ::sigaction(SIGIO, &action, nullptr);
    });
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

bool RenameNoReplace(const std::string& from, const std::string& to, RenameStrategy strategy)
{
    const int error = RenameNoReplaceAt(AT_FDCWD, from, to, strategy);
    errno = error;
    return error == 0;
}

int LeaseBreakSignal()
{
    return BreakSignal();
}

} // namespace detail

bool FileExists(const std::string& path)
{
    struct stat st {};
    return LStat(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return LStat(path, st) && S_ISDIR(st.st_mode);
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return detail::RenameNoReplace(from, to, detail::RenameStrategy::Native);
}

bool DeleteFile(const std::string& path)
{
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool RemoveDir(const std::string& path)
{
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

std::string ExtractFilePath(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetCurrentDir()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

void ClearReadOnly(const std::string& path)
{
    if (!path.empty())
        ClearReadOnlyAt(AT_FDCWD, path);
}

std::optional<EntryKind> KindOf(const std::string& path)
{
    struct stat st {};
    if (!LStat(path, st))
        return std::nullopt;
    return KindOfMode(st.st_mode);
}

std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    // A trailing slash would make the open follow a link under the name, and
    // a folder swapped for a link since the caller looked must not be listed.
    std::string own = path;
    while (own.size() > 1 && own.back() == '/')
        own.pop_back();
    const UniqueFd folder = OpenFolderAt(AT_FDCWD, own, nullptr);
    if (!folder.IsOpen())
        return std::nullopt;
    return ListFolder(folder.Get(), nullptr);
}

// ---------------------------------------------------------------- folder handles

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
    if (::statx(dirFd, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &sx) != 0)
        return errno;
    info = {};
    info.mode = sx.stx_mode;
    info.kind = KindOfMode(sx.stx_mode);
    info.id = {makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino)};
    info.links = sx.stx_nlink;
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

bool SameFile(const EntryInfo& a, const EntryInfo& b)
{
    if (a.id != b.id)
        return false;
    return !(a.hasBirth && b.hasBirth)
        || (a.birthSeconds == b.birthSeconds && a.birthNanoseconds == b.birthNanoseconds);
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
    // change is refused instead of landing on the link's target.
    ::fchmodat(dirFd, name.c_str(), bits | wanted, AT_SYMLINK_NOFOLLOW);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(std::exchange(other.size_, 0))
    , id_(std::exchange(other.id_, {}))
    , error_(std::exchange(other.error_, 0))
{
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        id_ = std::exchange(other.id_, {});
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile()
{
    Close();
}

ExclusiveFile::Result ExclusiveFile::Open(const std::string& path)
{
    return Open(AT_FDCWD, path);
}

ExclusiveFile::Result ExclusiveFile::Open(int dirFd, const std::string& name)
{
    Close();
    size_ = 0;
    id_ = {};
    error_ = 0;

    // Only regular files are ever opened: opening a FIFO read-write, or a
    // device, can block or have effects of its own before we look at it.
    struct stat before {};
    if (name.empty()) {
        error_ = ENOENT;
        return Result::Missing;
    }
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        error_ = errno;
        return (errno == ENOENT || errno == ENOTDIR) ? Result::Missing : Result::Failed;
    }
    if (!S_ISREG(before.st_mode))
        return Result::NotRegular;

    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = errno;
        switch (errno) {
        case ENOENT:
        case ENOTDIR: return Result::Missing;
        case ELOOP:
        case EISDIR: return Result::NotRegular;
        case EAGAIN:  // a lease held elsewhere (EWOULDBLOCK is the same value)
        case ETXTBSY: return Result::InUse;
        default: return Result::Failed;
        }
    }

    struct stat after {};
    if (::fstat(fd, &after) != 0) {
        error_ = errno;
        ::close(fd);
        return Result::Failed;
    }
    if (!S_ISREG(after.st_mode)) {
        ::close(fd);
        return Result::NotRegular;
    }
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        // The name was swapped for another file between the look and the open.
        ::close(fd);
        return Result::Failed;
    }

    // O_NONBLOCK was only there so that the open could not wait on another
    // process's lease; the writes themselves should be ordinary.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // The write lease is granted only while no other descriptor of the file
    // is open anywhere, which is how "open in another process" is told.
    // Without a handled break signal a lease must not be taken at all.
    InstallBreakHandler();
    if (::fcntl(fd, F_SETSIG, BreakSignal()) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0 && errno == EAGAIN) {
            ::close(fd);
            return Result::InUse;
        }
        // Other refusals (a file of another owner, a file system without
        // leases, leases switched off) only mean it cannot be checked here.
    }

    fd_ = fd;
    size_ = static_cast<std::uint64_t>(after.st_size);
    id_ = {after.st_dev, after.st_ino};
    return Result::Ok;
}

bool ExclusiveFile::WriteAt(std::uint64_t offset, const void* data, std::size_t length)
{
    if (fd_ < 0)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX))
            return false;
        const ssize_t written = ::pwrite(fd_, bytes, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            return false;
        }
        if (written == 0) {
            error_ = ENOSPC;  // no progress: the device takes nothing more
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool ExclusiveFile::Sync()
{
    if (fd_ < 0)
        return false;
    int result;
    do {
        result = ::fdatasync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        error_ = errno;
    return result == 0;
}

void ExclusiveFile::Close()
{
    if (fd_ < 0)
        return;
    // Releasing first lets an opener waiting on the lease go on at once.
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    fd_ = -1;
}

// ---------------------------------------------------------------- whole files

namespace {

std::string FolderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Opens a new file beside path under a hidden name nobody else uses, so that
// file managers and menus that list the folder never show a half-written file.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& tempPath)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        tempPath = folder + "." + name + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// 0 or the errno of the write that failed.
int WriteWhole(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;  // no progress: the file system takes nothing more
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

int CreateFolders(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = CreateFolders(folder.substr(0, slash)); error != 0)
            return error;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

AtomicWriteResult WriteFileAtomically(const std::string& path, const std::string& bytes,
                                      const AtomicWriteOptions& options)
{
    const auto failed = [](AtomicWriteStep step, int error) { return AtomicWriteResult{step, error}; };

    std::string file = path;
    struct stat link {};
    if (options.throughLink && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            file = target;
            std::free(target);
        }
    }

    if (options.createFolders) {
        if (const int error = CreateFolders(FolderOf(file)); error != 0)
            return failed(AtomicWriteStep::CreateFolders, error);
    }

    // A file with its own mode starts private, so nobody else can open it
    // before it has that mode.
    std::string tempPath;
    const int fd = CreateTemporaryBeside(file, options.mode ? 0600 : 0666, tempPath);
    if (fd < 0)
        return failed(AtomicWriteStep::CreateTemporary, errno);

    const auto abandon = [&](AtomicWriteStep step, int error) {
        ::unlink(tempPath.c_str());
        return failed(step, error);
    };

    if (options.mode) {
        if (::fchmod(fd, *options.mode) != 0) {
            const int error = errno;
            ::close(fd);
            return abandon(AtomicWriteStep::SetMode, error);
        }
    } else if (options.keepExistingMode) {
        struct stat old {};
        if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
    }

    if (const int error = WriteWhole(fd, bytes); error != 0) {
        ::close(fd);
        return abandon(AtomicWriteStep::Write, error);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return abandon(AtomicWriteStep::Flush, error);
    }
    if (::close(fd) != 0)
        return abandon(AtomicWriteStep::Close, errno);
    if (::rename(tempPath.c_str(), file.c_str()) != 0)
        return abandon(AtomicWriteStep::Rename, errno);

    const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

std::optional<std::string> ReadWholeFile(const std::string& path, int* error, ReadableKinds kinds)
{
    const auto fail = [error](int code) -> std::optional<std::string> {
        if (error)
            *error = code;
        return std::nullopt;
    };

    const bool regularOnly = kinds == ReadableKinds::RegularOnly;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (fd < 0)
        return fail(errno);
    if (regularOnly) {
        struct stat st {};
        int code = 0;
        if (::fstat(fd, &st) != 0)
            code = errno;
        else if (S_ISDIR(st.st_mode))
            code = EISDIR;
        else if (!S_ISREG(st.st_mode))
            code = EINVAL;
        if (code != 0) {
            ::close(fd);
            return fail(code);
        }
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

} // namespace vz
