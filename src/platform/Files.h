#pragma once

// File-system services of the program. Paths are byte strings exactly as the
// file system holds them. Links are never followed: every test uses lstat and
// every open uses O_NOFOLLOW.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vz {

// True when something that is not a directory exists at path (regular file,
// link, FIFO, socket, device). A dangling link exists.
bool FileExists(const std::string& path);

// True when a directory (not a link to one) exists at path.
bool DirectoryExists(const std::string& path);

// Renames without ever replacing an existing name: renameat2(RENAME_NOREPLACE);
// where the file system answers EINVAL, link+unlink for non-directories and a
// placeholder mkdir then rename for directories. False on any failure.
bool RenameFile(const std::string& from, const std::string& to);

// unlink(2): removes a file or link (never a directory). False on failure.
bool DeleteFile(const std::string& path);

// rmdir(2). False on failure.
bool RemoveDir(const std::string& path);

// The text up to and including the last '/'; empty when there is none.
std::string ExtractFilePath(const std::string& path);

// getcwd(3); empty text when the current directory cannot be told.
std::string GetCurrentDir();

// Gives the owner read and write permission back (u+rw; directories u+rwx)
// when the owner lacks it. Links are left alone. Failures are ignored.
void ClearReadOnly(const std::string& path);

enum class EntryKind { Directory, RegularFile, Symlink, Other };

// What is at path, without following a link; nullopt when nothing is.
std::optional<EntryKind> KindOf(const std::string& path);

struct DirEntry {
    std::string name;
    EntryKind kind;
};

// Every name of a folder except "." and "..", read in full before returning,
// with its kind from d_type or lstat. nullopt when the folder cannot be listed,
// also when path (trailing slashes aside) is a link, even to a folder.
std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path);

// ---------------------------------------------------------------- folder handles
// The shredder works on open folder handles: each service below names one
// entry inside an open folder (dirFd) and never follows a link in that name,
// so a folder above it that is swapped for a link meanwhile cannot lead the
// call anywhere else. AT_FDCWD with a path works too; the path-based services
// above are these with AT_FDCWD. Failures are returned as errno values.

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

// True when entry, found inside folder, belongs to another mount: its root,
// or on a mount other than folder's (where the kernel cannot tell the mount,
// a folder on another device).
bool IsOtherMount(const EntryInfo& folder, const EntryInfo& entry);

// True when a and b are one and the same file (device, inode and, where both
// have one, creation time).
bool SameFile(const EntryInfo& a, const EntryInfo& b);

// A handle on the folder at path, for the *At services (O_PATH: it cannot be
// listed). Links in path are followed, the last name included: this is how a
// listed entry's own folder is reached, as the user wrote its path.
UniqueFd OpenFolderPath(const std::string& path, int* error);

// The folder name inside dirFd, opened for listing; a link under the name is
// refused (ELOOP or ENOTDIR), never followed. ".." is the folder above.
UniqueFd OpenFolderAt(int dirFd, const std::string& name, int* error);

// Every name of the open folder except "." and "..", as ListDirectory; the
// folder handle stays open and usable. nullopt when it cannot be read.
std::optional<std::vector<DirEntry>> ListFolder(int folderFd, int* error);

// RenameFile inside one folder: never replaces an existing name, with the
// same fallbacks where the file system refuses RENAME_NOREPLACE.
int RenameAt(int dirFd, const std::string& from, const std::string& to);

// unlinkat: a file or link, never a folder.
int DeleteAt(int dirFd, const std::string& name);

// unlinkat(AT_REMOVEDIR): an empty folder.
int RemoveDirAt(int dirFd, const std::string& name);

// ClearReadOnly for name inside dirFd. known, when given, is what InspectAt
// told of it just before, which spares a second look.
void ClearReadOnlyAt(int dirFd, const std::string& name, const EntryInfo* known = nullptr);

// The open that one overwrite pass uses. It opens an existing regular file
// read-write without following links and without blocking, and takes a write
// lease so that a file open in another process is refused (InUse). The
// lease's break signal is handled, so another process opening the file while
// a pass holds it can never kill this one; that opener waits until Close.
// Never open the same file a second time inside this process while it is held.
class ExclusiveFile {
public:
    enum class Result { Ok, Missing, NotRegular, InUse, Failed };

    ExclusiveFile() = default;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ~ExclusiveFile();

    Result Open(const std::string& path);
    // The same for the file name inside the open folder dirFd.
    Result Open(int dirFd, const std::string& name);
    bool IsOpen() const { return fd_ >= 0; }

    // The whole 64-bit size from fstat at the time of Open.
    std::uint64_t Size() const { return size_; }

    // Which file was opened.
    FileId Id() const { return id_; }

    // The errno of the step that failed last (Open, WriteAt, Sync); 0 when
    // there was none, as for InUse or a name swapped between look and open.
    int Error() const { return error_; }

    // pwrite loop until every byte is written; false on any error.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t length);

    // fdatasync(2); false when the data did not reach the device.
    bool Sync();

    // Releases the lease and closes; safe to call twice.
    void Close();

    // The open descriptor (-1 when closed), for writeback hints such as
    // sync_file_range while a pass holds the file. Never close it.
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    FileId id_;
    int error_ = 0;
};

// ---------------------------------------------------------------- whole files
// Unlike the services above, these follow links where they say so: a file the
// user keeps elsewhere behind a link is read, and optionally written, in place.

// Creates folder and every missing folder above it, each 0700 as the XDG
// rules ask for folders of a user's own data. 0 when the folder is there
// afterwards (a link to a folder counts), else the errno of the step that
// failed; ENOTDIR when something else holds one of the names.
int CreateFolders(const std::string& folder);

struct AtomicWriteOptions {
    // The new file's permission bits, set exactly (the umask does not apply);
    // failing to set them fails the write. Unset: the file gets 0666 less the
    // umask, as any file the user makes.
    std::optional<mode_t> mode;
    // With mode unset: a regular file being replaced lends its permission bits
    // to the new one, where the file system can hold them (never a failure).
    bool keepExistingMode = false;
    // A path that is a link stays one: the file it names is replaced. A link
    // whose target cannot be resolved is itself replaced by the file.
    bool throughLink = false;
    // Missing folders above the file are made first (CreateFolders).
    bool createFolders = false;
};

enum class AtomicWriteStep { None, CreateFolders, CreateTemporary, SetMode, Write, Flush, Close, Rename };

struct AtomicWriteResult {
    AtomicWriteStep failedStep = AtomicWriteStep::None;
    int error = 0;  // errno of the failed step; 0 on success
    bool Ok() const { return failedStep == AtomicWriteStep::None; }
};

// Replaces the file at path with bytes so that a reader, or the file system
// after a crash, sees either the old content or the new one, never a mix: a
// hidden temporary file is written beside it, flushed to the device, renamed
// over it, and the folder is flushed (a failure of that last flush loses
// nothing the rename has not already made visible and is not reported). On
// failure the temporary file is gone and the old file is left whole.
AtomicWriteResult WriteFileAtomically(const std::string& path, const std::string& bytes,
                                      const AtomicWriteOptions& options = {});

enum class ReadableKinds {
    Any,          // whatever open(2) opens, links followed; a folder fails with EISDIR
    RegularOnly,  // opened without blocking, so a FIFO or device under the name
                  // cannot hold the caller; refused with EISDIR for a folder
                  // and EINVAL for anything else that is not a regular file
};

// The whole content of the file at path, read to its end. nullopt when it
// cannot be opened or read, with the errno in *error (when error is not null).
std::optional<std::string> ReadWholeFile(const std::string& path, int* error,
                                         ReadableKinds kinds = ReadableKinds::Any);

} // namespace vz
