// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>

#include "engine/file/FileShred.h"
#include "engine/run/IoPool.h"
#include "platform/Files.h"

namespace vz {

// The work of a list entry in the order the walk started it, on the window's
// thread: files in flight on the I/O threads, and the folder steps queued
// behind them. Ends are taken in that same order: the boxes come in the order
// the files were started, one at a time, and a folder is removed only once
// every file started in it is done. While it waits for the disk, the queue
// serves the window.
class InFlightQueue {
public:
    struct Pending {
        enum class Kind {
            File,           // a file in flight
            FolderRemoval,  // a folder the walk is done with, removed once the files before it are
            FolderBox,      // a folder's failure, shown after the boxes of the files started before it
        };
        Kind kind = Kind::File;
        std::string path;              // as the boxes show it
        std::string name;              // in folder
        UniqueFd folder;               // of the name (File: in the job)
        std::shared_ptr<FileJob> job;  // File
        EntryInfo info;                // FolderRemoval: the folder the walk held
        bool root = false;             // FolderRemoval: the listed folder itself
        bool regular = false;          // File: a regular file when started, which counts as wiped when it goes
        ShredOutcome outcome;          // FolderBox
    };

    // What the queue asks of the shredder that runs it.
    class Owner {
    public:
        virtual ~Owner() = default;
        // Serves the window's events when that is due, and when it is due next.
        virtual void ServeIfDue() = 0;
        virtual std::chrono::steady_clock::time_point NextServing() const = 0;
        virtual bool Stopping() const = 0;
        // The end of pending, now that its turn has come (a file's job is
        // done): counters, the box of a failure, a folder's removal.
        virtual ShredOutcome Finish(Pending& pending) = 0;
    };

    // run shreds one file on an I/O thread; limit is how many may be pending
    // at once (at least 1).
    InFlightQueue(Owner& owner, std::function<void(FileJob&)> run, std::size_t limit);
    // The I/O threads are joined with the pool; nothing is in flight between runs.
    ~InFlightQueue();

    // Between runs only.
    void SetLimit(std::size_t limit);

    bool Empty() const { return pending_.empty(); }
    // As the owner tells: for the walk that feeds the queue.
    void ServeIfDue() { owner_.ServeIfDue(); }
    bool Stopping() const { return owner_.Stopping(); }

    // Starts the shred of name in dirFd on an I/O thread, first taking the
    // ends of earlier work while too much is in flight, and of another name
    // of the same file that is. No file is started once a stop was asked for.
    // place is where the folder being walked sits, for a file inside one.
    void StartFile(int dirFd, const std::string& name, const std::string& path, int passes,
                   std::shared_ptr<const FolderPlace> place, bool passOnly = false);
    // A folder step, behind the files started before it.
    void Queue(Pending pending);
    // Takes the ends of earlier work until there is room for more.
    void MakeRoom();
    // Takes the end of the oldest pending work (serving the window until it
    // is there). Returns its outcome.
    ShredOutcome FinishNext();
    void FinishAll();
    // Waits for whatever is still in flight (an entry that an error broke
    // off left it) and forgets it, its ends untaken.
    void Drain();
    // The oldest pending work once it is done, without its end taken.
    Pending TakeNext();

    // Opens something (open returns the handle and leaves errno as the open
    // did); while the process is out of descriptors, takes the ends of the
    // earlier work, whose handles then come free, and tries again. Fails
    // only when nothing is left in flight to wait for.
    template <typename Open>
    UniqueFd WhileOutOfHandles(Open open)
    {
        for (;;) {
            UniqueFd fd = open();
            const int error = errno;
            if (fd.IsOpen() || !OutOfHandles(error) || pending_.empty()) {
                errno = error;
                return fd;
            }
            FinishNext();
            owner_.ServeIfDue();
        }
    }

    // Runs work on an I/O thread, serving the window meanwhile.
    ShredOutcome OffThread(const std::function<ShredOutcome()>& work);
    // ListFolder on an I/O thread, serving the window meanwhile: a folder of
    // many names takes longer to read than the window may wait.
    std::optional<std::vector<DirEntry>> ListOffThread(int folderFd, int* error);

    // The oldest file in flight, the one whose progress is told; null when none is.
    const FileJob* OldestFile() const;

    // The errno of an open that failed because no descriptor was left.
    static bool OutOfHandles(int error);

private:
    // A file whose open found no descriptor left: run again once every other
    // file in flight is done and has given its handles back.
    void RetryOutOfHandles(Pending& pending);
    // Hands the job to an I/O thread.
    void Submit(const std::shared_ptr<FileJob>& job);
    // Empty files are handed over a few at a time: one such file is a few
    // quick calls, and the hand-over to a thread and back would cost more.
    void AddToBatch(const std::shared_ptr<FileJob>& job);
    // Hands the files gathered so far to one I/O thread, which shreds them
    // one after the other. Called before anything waits for a file in it,
    // and by any wait that lasts past a serving.
    void SubmitBatch();
    void ServeUntil(const std::function<bool()>& done);
    // Takes the ends of pending work until no file id is in flight.
    void FinishOtherName(const FileId& id);
    IoPool& Pool();

    Owner& owner_;
    std::function<void(FileJob&)> run_;
    std::size_t limit_;
    std::unique_ptr<IoPool> pool_;
    std::deque<Pending> pending_;
    std::vector<std::shared_ptr<FileJob>> batch_;  // started, not yet handed over
};

// The soft limit of open descriptors of the process.
std::size_t OpenFileLimit();

// A handle of its own on dirFd for work that outlives the walk's: the walk
// closes folders further up a deep tree while files there are still in flight.
UniqueFd Duplicate(int dirFd);

} // namespace vz
