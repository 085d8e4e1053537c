// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Folder handles: the shredder works on open folders. Each service names one
// entry inside an open folder (dirFd) and never follows a link in that name,
// so a folder above it that is swapped for a link meanwhile cannot lead the
// call anywhere else. AT_FDCWD with a path works too. Paths are byte strings
// exactly as the file system holds them. Failures are returned as errno values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vz {

enum class EntryKind { Directory, RegularFile, Symlink, Other };

struct DirEntry {
    std::string name;
    EntryKind kind;
};

// An open descriptor, closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Which file: the same device and inode is the same file for as long as it
// exists.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// What statx tells of one entry.
struct EntryInfo {
    EntryKind kind = EntryKind::Other;
    FileId id;
    mode_t mode = 0;  // type and permission bits
    nlink_t links = 0;
    std::uint64_t size = 0;
    // The mount the entry is reached through (0 when the kernel does not
    // tell), and whether it is that mount's root. A bind mount of a folder of
    // the same file system has the same device as its surroundings; only
    // these two tell it apart.
    std::uint64_t mountId = 0;
    bool mountRoot = false;
    // Creation time where the file system keeps one: an inode number freed
    // and given to a new folder does not make that folder the old one.
    bool hasBirth = false;
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;
};

// statx of name inside dirFd without following a link in it (nor triggering
// an automount); name "" tells of dirFd itself. 0 or the errno.
int InspectAt(int dirFd, const std::string& name, EntryInfo& info);

// The one answer to "is this the root of another mount": true when entry,
// found inside folder, is a mount's root, or is on a mount other than
// folder's. Where the kernel cannot tell the mount (before Linux 5.8), a
// folder on another device than folder.
bool IsOtherMount(const EntryInfo& folder, const EntryInfo& entry);

// True when name inside dirFd (a link is not followed) is the root of a
// mounted file system, a bind mount of a folder of the same file system
// included: IsOtherMount of the entry against the folder above it. Where the
// kernel cannot tell the mount, the root folder counts too. False when the
// name cannot be looked at.
bool IsMountPointAt(int dirFd, const std::string& name);
// The same for a path.
bool IsMountPoint(const std::string& path);

// True when a and b are one and the same file (device, inode and, where both
// have one, creation time).
bool SameFile(const EntryInfo& a, const EntryInfo& b);

// What is at path, without following a link; nullopt when nothing is.
std::optional<EntryKind> KindOf(const std::string& path);

// True when something that is not a directory exists at path (regular file,
// link, FIFO, socket, device). A dangling link exists.
bool FileExists(const std::string& path);

// True when a directory (not a link to one) exists at path.
bool DirectoryExists(const std::string& path);

// Raises the process's soft limit of open descriptors to its hard limit. A
// run holds the folder of every listed entry open from the questions before
// it to the entry's turn, besides the files and folders in flight; a list of
// files from many folders would otherwise run out at the usual 1,024.
void RaiseOpenFileLimit();

// A handle on the folder at path, for the *At services (O_PATH: it cannot be
// listed). Links in path are followed, the last name included: this is how a
// listed entry's own folder is reached, as the user wrote its path.
UniqueFd OpenFolderPath(const std::string& path, int* error);

// The folder name inside dirFd, opened for listing; a link under the name is
// refused (ELOOP or ENOTDIR), never followed. ".." is the folder above.
UniqueFd OpenFolderAt(int dirFd, const std::string& name, int* error);

// Every name of the open folder except "." and "..", read in full before
// returning, with its kind from d_type or lstat; the folder handle stays open
// and usable. nullopt when it cannot be read.
std::optional<std::vector<DirEntry>> ListFolder(int folderFd, int* error);

// Renames inside one folder without ever replacing an existing name:
// renameat2(RENAME_NOREPLACE); where the file system answers EINVAL,
// link+unlink for what is not a folder, and a placeholder mkdir then rename
// for a folder.
int RenameAt(int dirFd, const std::string& from, const std::string& to);

// unlinkat: a file or link, never a folder.
int DeleteAt(int dirFd, const std::string& name);
// The same for a path; false on failure.
bool DeleteFile(const std::string& path);

// unlinkat(AT_REMOVEDIR): an empty folder.
int RemoveDirAt(int dirFd, const std::string& name);

// Gives the owner read and write permission back (u+rw; folders u+rwx) when
// the owner lacks it, for name inside dirFd. Links are left alone; failures
// are ignored. known, when given, is what InspectAt told of it just before,
// which spares a second look.
void ClearReadOnlyAt(int dirFd, const std::string& name, const EntryInfo* known = nullptr);

} // namespace vz
