#pragma once

// File-system services of the program. Paths are byte strings exactly as the
// file system holds them. Links are never followed: every test uses lstat and
// every open uses O_NOFOLLOW.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Gives the owner write permission back (u+w; directories u+wx) when the owner
// lacks it. Links are left alone. Failures are ignored.
void ClearReadOnly(const std::string& path);

enum class EntryKind { Directory, RegularFile, Symlink, Other };

struct DirEntry {
    std::string name;
    EntryKind kind;
};

// Every name of a folder except "." and "..", read in full before returning,
// with its kind from d_type or lstat. nullopt when the folder cannot be listed.
std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path);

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
    bool IsOpen() const { return fd_ >= 0; }

    // The whole 64-bit size from fstat at the time of Open.
    std::uint64_t Size() const { return size_; }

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
};

} // namespace vz
