// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LeasedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <utility>

namespace vz {

namespace detail {

// Chosen clear of SIGRTMIN itself, which timer and asynchronous I/O code
// tends to claim.
int LeaseBreakSignal()
{
    return SIGRTMIN + 7;
}

} // namespace detail

namespace {

// What the looks at the held file ask of statx: never its times. Asking for
// them marks them as seen, and the kernel then gives the next write a time
// finer than its clock tick, so that a write in the same tick as the last
// one still changes the inode, which each pass's flush must then write too.
constexpr unsigned kIdentityMask = STATX_TYPE | STATX_MODE | STATX_INO;

void IgnoreBreak(int) {}

// A lease break is announced by a signal to the holder. Left at its default
// (SIGIO, or an unhandled real-time signal) it would terminate the process, so
// the break signal gets an empty handler. The kernel also falls back to plain
// SIGIO when it cannot queue the real-time signal, so SIGIO gets the same
// handler unless someone else already handles it.
// True when SIGIO is this process's own too: then a lease's default break
// signal needs no F_SETSIG of its own on each handle.
bool InstallBreakHandler()
{
    static bool sigioHandled = false;
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = IgnoreBreak;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(detail::LeaseBreakSignal(), &action, nullptr);

        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
            && !(current.sa_flags & SA_SIGINFO))
            sigioHandled = ::sigaction(SIGIO, &action, nullptr) == 0;
    });
    return sigioHandled;
}

// The file an O_PATH handle holds, as a name that leads to it and to nothing
// else: the handle's own entry under /proc.
std::string HandlePath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Opens the passes' descriptor: without blocking, so that the open cannot
// wait on another process's lease. Read and write where the mode allows, so
// that the passes can be read back through the same handle (a second open
// inside the process would break its own lease); write-only otherwise, since
// a file the user may write but not read is overwritten all the same.
int OpenForPass(int dirFd, const std::string& name, int follow, bool& readable)
{
    const int flags = follow | O_CLOEXEC | O_NONBLOCK;
    int fd = ::openat(dirFd, name.c_str(), O_RDWR | flags);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | flags);
    return fd;
}

// The name refused the write open for the mode of its file: the owner gets
// the write permission through a handle on the very file that was looked at
// (before), and that handle is reopened for the pass. -1 (errno set) when
// this cannot be done.
int OpenWithOwnerWrite(int dirFd, const std::string& name, const struct stat& before, OwnerWriteFixUp& fixUp,
                       bool& readable)
{
    if ((before.st_mode & S_IWUSR) != 0 || before.st_uid != ::geteuid() || fixUp.Granted()) {
        errno = EACCES;
        return -1;
    }
    UniqueFd handle(::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    if (!handle.IsOpen() || ::fstat(handle.Get(), &held) != 0 || !S_ISREG(held.st_mode)
        || held.st_dev != before.st_dev || held.st_ino != before.st_ino) {
        errno = EACCES;
        return -1;
    }
    if (!fixUp.Grant(std::move(handle), held.st_mode & 07777)) {
        errno = EACCES;
        return -1;
    }
    return OpenForPass(AT_FDCWD, HandlePath(fixUp.Handle()), 0, readable);
}

} // namespace

bool OwnerWriteFixUp::Grant(UniqueFd handle, mode_t mode)
{
    Undo();
    if (!handle.IsOpen() || ::chmod(HandlePath(handle.Get()).c_str(), mode | S_IWUSR) != 0)
        return false;
    handle_ = std::move(handle);
    mode_ = mode;
    return true;
}

void OwnerWriteFixUp::Undo()
{
    if (!handle_.IsOpen())
        return;
    ::chmod(HandlePath(handle_.Get()).c_str(), mode_);
    handle_.Reset();
}

LeasedFile::LeasedFile(LeasedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(std::exchange(other.size_, 0))
    , allocated_(std::exchange(other.allocated_, 0))
    , links_(std::exchange(other.links_, 0))
    , mountId_(std::exchange(other.mountId_, 0))
    , id_(std::exchange(other.id_, {}))
    , error_(std::exchange(other.error_, 0))
    , readable_(std::exchange(other.readable_, false))
    , leased_(std::exchange(other.leased_, false))
{
}

LeasedFile& LeasedFile::operator=(LeasedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        allocated_ = std::exchange(other.allocated_, 0);
        links_ = std::exchange(other.links_, 0);
        mountId_ = std::exchange(other.mountId_, 0);
        id_ = std::exchange(other.id_, {});
        error_ = std::exchange(other.error_, 0);
        readable_ = std::exchange(other.readable_, false);
        leased_ = std::exchange(other.leased_, false);
    }
    return *this;
}

LeasedFile::~LeasedFile()
{
    Close();
}

namespace {

// The look before the open: only a regular file is ever opened.
LeasedFile::Result LookBefore(int dirFd, const std::string& name, struct stat& before, int& error)
{
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return (errno == ENOENT || errno == ENOTDIR) ? LeasedFile::Result::Missing : LeasedFile::Result::Failed;
    }
    return S_ISREG(before.st_mode) ? LeasedFile::Result::Ok : LeasedFile::Result::NotRegular;
}

} // namespace

LeasedFile::Result LeasedFile::Open(int dirFd, const std::string& name, OwnerWriteFixUp* fixUp,
                                    const EntryInfo* seen)
{
    Close();
    size_ = 0;
    allocated_ = 0;
    links_ = 0;
    mountId_ = 0;
    id_ = {};
    error_ = 0;
    readable_ = false;
    leased_ = false;

    // Only regular files are ever opened: opening a FIFO read-write, or a
    // device, can block or have effects of its own before we look at it. A
    // look the caller has just made stands for this one.
    if (name.empty()) {
        error_ = ENOENT;
        return Result::Missing;
    }
    FileId expected;
    // The full look, when one was made here: the owner and mode it tells
    // also serve the refused open below.
    struct stat before {};
    bool lookedHere = false;
    if (seen != nullptr) {
        if (seen->kind != EntryKind::RegularFile)
            return Result::NotRegular;
        expected = seen->id;
    } else {
        if (const Result looked = LookBefore(dirFd, name, before, error_); looked != Result::Ok)
            return looked;
        expected = {before.st_dev, before.st_ino};
        lookedHere = true;
    }

    bool readable = false;
    int fd = OpenForPass(dirFd, name, O_NOFOLLOW, readable);
    if (fd < 0 && errno == EACCES && fixUp != nullptr) {
        // The owner's write permission is given only to the file looked at,
        // whose owner and mode that look tells.
        if ((lookedHere || LookBefore(dirFd, name, before, error_) == Result::Ok)
            && FileId{before.st_dev, before.st_ino} == expected) {
            fd = OpenWithOwnerWrite(dirFd, name, before, *fixUp, readable);
        } else {
            errno = EACCES;
        }
    }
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

    // One look at the handle: what was opened, how big, how many names, and
    // the mount it was reached through.
    struct statx after {};
    if (::statx(fd, "", AT_EMPTY_PATH, kIdentityMask | STATX_NLINK | STATX_SIZE | STATX_BLOCKS | STATX_MNT_ID,
                &after) != 0) {
        error_ = errno;
        ::close(fd);
        return Result::Failed;
    }
    if (!S_ISREG(after.stx_mode)) {
        ::close(fd);
        return Result::NotRegular;
    }
    const FileId held{makedev(after.stx_dev_major, after.stx_dev_minor), static_cast<ino_t>(after.stx_ino)};
    if (held != expected) {
        // The name was swapped for another file between the look and the open.
        ::close(fd);
        return Result::Failed;
    }

    // O_NONBLOCK is only there so that the open cannot wait on another
    // process's lease. It is left on: reads and writes of a regular file
    // ignore it, and two calls per file are saved.

    // The write lease is granted only while no other descriptor of the file
    // is open anywhere, which is how "open in another process" is told.
    // Without a handled break signal a lease must not be taken at all; where
    // SIGIO, the default one, is handled here, it serves.
    const bool sigioHandled = InstallBreakHandler();
    if (sigioHandled || ::fcntl(fd, F_SETSIG, detail::LeaseBreakSignal()) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            leased_ = true;
        } else if (errno == EAGAIN) {
            ::close(fd);
            return Result::InUse;
        }
        // Other refusals (a file of another owner, a file system without
        // leases, leases switched off) only mean it cannot be checked here.
    }

    fd_ = fd;
    size_ = after.stx_size;
    allocated_ = after.stx_blocks * 512;
    links_ = after.stx_nlink;
    if (after.stx_mask & STATX_MNT_ID)
        mountId_ = after.stx_mnt_id;
    id_ = held;
    readable_ = readable;
    return Result::Ok;
}

bool LeasedFile::StillAlone() const
{
    // A break in progress already reports the type the lease is being
    // lowered to; a lease removed at the end of the break time reports none.
    return fd_ >= 0 && (!leased_ || ::fcntl(fd_, F_GETLEASE) == F_WRLCK);
}

bool LeasedFile::StillNamed(int dirFd, const std::string& name) const
{
    // Type and identity only: a look that asks for the file's times makes
    // the kernel give the next pass's write a time of its own, and the
    // inode must then go to the disk with every pass's flush.
    struct statx now {};
    return ::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kIdentityMask, &now) == 0 &&
           S_ISREG(now.stx_mode) && FileId{makedev(now.stx_dev_major, now.stx_dev_minor), now.stx_ino} == id_;
}

bool LeasedFile::WriteAt(std::uint64_t offset, const void* data, std::size_t length)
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

bool LeasedFile::Sync()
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

bool LeasedFile::SyncRange(std::uint64_t offset, std::uint64_t length, unsigned flags)
{
    if (fd_ < 0)
        return false;
    int result;
    do {
        result = ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), flags);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        error_ = errno;
    return result == 0;
}

void LeasedFile::Close()
{
    if (fd_ < 0)
        return;
    // Giving up the lease first lets an opener waiting on it go on at once
    // (a plain close leaves a lease being broken to its break time).
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    fd_ = -1;
    leased_ = false;
}

} // namespace vz
