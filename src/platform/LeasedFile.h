// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file the overwrite passes write, held open for all of them. It opens an
// existing regular file for reading and writing (write-only where the mode
// refuses the read: a file the user may write but not read is overwritten
// too) without following links and without blocking, and takes a write
// lease, which the kernel grants only while no other
// descriptor of the file is open anywhere: a file open in another process is
// refused (InUse).
//
// The lease does not keep the file to this pass: it only delays others.
// Another process that opens the file meanwhile breaks the lease; this
// process gets the break signal (handled, so it can never kill it) and keeps
// writing, and the opener waits until the lease is given up by Close or
// until the kernel's lease break time (/proc/sys/fs/lease-break-time, 45
// seconds by default) has passed, whichever comes first. Passes longer than
// that are opened by the other process in the middle of them; StillAlone
// tells whether that happened.
// Never open the same file a second time inside this process while it is held.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FolderHandles.h"

namespace vz {

// The owner's write permission, given to a file marked read-only for its
// passes and taken back unless the file goes. The mode is changed through a
// handle on the file that was looked at, never through its name again, so a
// file put under the name meanwhile is never touched.
class OwnerWriteFixUp {
public:
    OwnerWriteFixUp() = default;
    OwnerWriteFixUp(const OwnerWriteFixUp&) = delete;
    OwnerWriteFixUp& operator=(const OwnerWriteFixUp&) = delete;
    // A file that is kept gets its mode back, however the shred ended.
    ~OwnerWriteFixUp() { Undo(); }

    // Gives the owner write permission to the file held by handle (O_PATH),
    // whose mode is mode. True when the mode was changed.
    bool Grant(UniqueFd handle, mode_t mode);
    bool Granted() const { return handle_.IsOpen(); }
    // The handle the permission was given through (-1 when none was).
    int Handle() const { return handle_.Get(); }
    // Puts the mode back.
    void Undo();
    // The file is gone: nothing to put back.
    void Forget() { handle_.Reset(); }

private:
    UniqueFd handle_;
    mode_t mode_ = 0;
};

class LeasedFile {
public:
    enum class Result { Ok, Missing, NotRegular, InUse, Failed };

    LeasedFile() = default;
    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;
    LeasedFile(LeasedFile&& other) noexcept;
    LeasedFile& operator=(LeasedFile&& other) noexcept;
    ~LeasedFile();

    // Opens the file name inside the open folder dirFd. With fixUp, a file
    // whose own mode refuses its owner the write is given the permission
    // (once, through fixUp, which takes it back unless the file goes). seen
    // is what a look at name just found, when the caller made one: it stands
    // for the look before the open, and the open must reach that very file.
    Result Open(int dirFd, const std::string& name, OwnerWriteFixUp* fixUp = nullptr,
                const EntryInfo* seen = nullptr);
    bool IsOpen() const { return fd_ >= 0; }

    // The whole 64-bit size from fstat at the time of Open.
    std::uint64_t Size() const { return size_; }
    // The bytes the file system had allocated to it then (st_blocks).
    std::uint64_t Allocated() const { return allocated_; }
    // Whether the handle may also read the file.
    bool Readable() const { return readable_; }
    // The file's names at the time of Open, as the held handle told them.
    std::uint64_t Links() const { return links_; }
    // The mount the file was opened through (0 where the kernel does not tell).
    std::uint64_t MountId() const { return mountId_; }

    FileId Id() const { return id_; }

    // The errno of the step that failed last (Open, WriteAt, Sync); 0 when
    // there was none, as for InUse or a name swapped between look and open.
    int Error() const { return error_; }

    // Writes every byte, however many calls that takes; false on any error.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t length);

    // fdatasync(2); false when the data did not reach the device.
    bool Sync();
    // sync_file_range(2) with flags; false (Error set) on any error it
    // reports, a write-back error among them: the call takes such an error
    // from the handle, and no later flush would report it again.
    bool SyncRange(std::uint64_t offset, std::uint64_t length, unsigned flags);

    // False once another opener broke the lease (no other descriptor of the
    // file was open when the lease was taken; one may be now). True where
    // no lease could be taken.
    bool StillAlone() const;
    // One look at name in dirFd: does it still name the file held?
    bool StillNamed(int dirFd, const std::string& name) const;

    // Gives up the lease and closes; safe to call twice.
    void Close();

    // The open descriptor (-1 when closed), for writeback hints such as
    // sync_file_range while a pass holds the file. Never close it.
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t allocated_ = 0;
    std::uint64_t links_ = 0;
    std::uint64_t mountId_ = 0;
    FileId id_;
    int error_ = 0;
    bool readable_ = false;
    bool leased_ = false;
};

namespace detail {

// The real-time signal that announces a lease break to this process.
int LeaseBreakSignal();

} // namespace detail

} // namespace vz
