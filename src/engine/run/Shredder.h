// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/file/FileShred.h"
#include "engine/run/InFlightQueue.h"
#include "engine/walk/ListedPath.h"
#include "engine/run/RunControl.h"

namespace vz {

// Destroys files and folder trees: overwrite passes, cover name, delete.
//
// Every step works on an open handle of the folder that holds the name, never
// on a path rebuilt from names: a listed entry's own folder is opened once
// from the path the user gave, and a folder tree is entered handle by handle.
// A folder swapped for a link while the shred runs can therefore lead it
// nowhere outside the tree it holds.
//
// The files themselves are shredded on I/O threads, several of a folder at
// once: the device merges the flushes of files that wait together, which
// makes a tree of small files many times faster than one file at a time. The
// calling (window's) thread keeps the walk, the counters and the boxes, and
// serves the window's events while the disk works, so it never waits on the
// disk itself. Outcomes are taken in the order the files were started: the
// boxes come in that order, one at a time, and a folder is removed only once
// every file started in it is done.
//
// The shredder itself keeps what a list entry needs of the window (the pump,
// the progress, the failures); a listed path's spelling is read by ListedPath,
// the work in flight kept by InFlightQueue, a folder tree walked by
// FolderWalk, and one file shredded by FileShred.
class Shredder : private InFlightQueue::Owner {
public:
    // Files of a folder in flight at once, unless set otherwise.
    static constexpr std::size_t kFilesInFlight = 64;

    Shredder(EngineHost& host, EngineState& state, ByteGenerator& generator);

    // One overwrite of the whole file, flushed to the device. True when the
    // full pass was written and synced and the file closed.
    bool OverwritePass(const std::string& path);

    // The passes, then the cover name, rename and delete. True when the file
    // is gone. Shows "<path>  is using or cannot be removed." on failure
    // unless a stop was requested.
    bool ShredFile(const std::string& path, int passes);
    // The same on the entry as it was opened before the run (OpenListed),
    // path as the user wrote it: every check and the passes go through
    // the folder handle the entry holds, never through the path again.
    bool ShredFile(const ListedEntry& entry, const std::string& path, int passes);

    // Depth first: every file and subfolder, then the folder itself under its
    // cover name. True when the folder was removed. Links are removed, never
    // entered; a folder on which something is mounted is left as it is.
    bool ShredFolder(const std::string& path);
    // The same on the entry as it was opened before the run (see ShredFile).
    bool ShredFolder(const ListedEntry& entry, const std::string& path);

    // ShredFile or ShredFolder, as the entry is, of name inside the folder
    // held open as dirFd; path is how it is shown. The folder is never looked
    // up again by a path: one swapped for a link meanwhile leads nowhere
    // else. True when it is gone, also when it was gone already.
    bool ShredEntryAt(int dirFd, const std::string& name, const std::string& path, int passes);

    // How long the engine may go without pumping the window's events.
    void SetPumpInterval(std::chrono::nanoseconds interval) { pumpInterval_ = interval; }

    // How often at most the host hears where the entry stands (ReportProgress).
    void SetProgressInterval(std::chrono::nanoseconds interval) { progressInterval_ = interval; }

    // How many folders of a tree the walk holds open at once (at least 2).
    void SetOpenFolderLimit(std::size_t limit) { openFolderLimit_ = limit; }

    // How many files of a folder are shredded at once (at least 1). Between runs only.
    void SetFilesInFlight(std::size_t count);

    // From now on a listed folder or file that is the home folder, a system
    // folder or a mount point is wiped only when it is one of confirmed (the
    // entries the user was asked about, as InspectAt told of them then), and
    // refused otherwise. Without this call nothing is asked.
    void GuardBroadTargets(std::vector<EntryInfo> confirmed);

    // Called on the I/O threads at fixed points of every file's shred.
    void SetStepHook(StepHook hook) { control_.hook = std::move(hook); }

    // Whether the last pass of each file is read back from the disk (on
    // unless turned off). Between runs only.
    void SetVerify(bool verify) { control_.verify = verify; }
    bool Verify() const { return control_.verify; }

    // Whether the passes of small files in flight are made durable by one
    // flush of the file system together, or each by its own fdatasync (the
    // default). Between runs only.
    void SetFlushTogether(bool together) { control_.flushTogether = together; }

    // Asks the entry in progress to stop, from any thread, as a click on
    // Stop does: no file starts any more, files in flight stop at their next
    // chunk or pass boundary.
    void Stop() { control_.Stop(); }

    // Holds every file in flight at its next step until Resume, while the
    // host asks its user something in the middle of the entry (the Stop
    // question): the run waits for the answer. Each Pause has its Resume;
    // from the window's thread.
    void Pause() { control_.Pause(); }
    void Resume() { control_.Resume(); }

    using Outcome = ShredOutcome;

private:
    // InFlightQueue::Owner
    void ServeIfDue() override;
    std::chrono::steady_clock::time_point NextServing() const override;
    bool Stopping() const override { return state_.StopRequested || control_.Stopping(); }
    Outcome Finish(InFlightQueue::Pending& pending) override;

    // A file of a walk whose name someone else removed before its turn.
    static bool Vanished(const InFlightQueue::Pending& pending);
    // A failure told while files are in flight: they are paused at their
    // next boundary until the host has said it (the window's box answered).
    void ShowWithFilesPaused(bool folder, const std::string& path, const Outcome& outcome, int dirFd,
                             const std::string& name, const std::vector<std::string>* stoppedInside = nullptr);
    void ShowFileFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name);
    // stoppedInside: what a stop left part way below the folder, which its
    // reason alone does not say.
    void ShowFolderFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name,
                           const std::vector<std::string>* stoppedInside = nullptr);
    // Why the listed entry, opened once, is refused untouched.
    std::optional<FailedStep> Refused(const std::string& path, const ListedEntry& entry, bool folder) const;
    // A new list entry: nothing of the previous one is in flight (what an
    // error broke off is waited for and forgotten).
    void BeginEntry(bool folder);
    // The end of a file whose job is done: its count, its note, its box.
    Outcome FinishFile(const InFlightQueue::Pending& pending);
    // Tells the host of a regular file the run handled; kept: why it was
    // kept, when it failed or a stop left it part way.
    void ReportRecord(const InFlightQueue::Pending& pending, const std::string& kept);
    // The folder open as dirFd keeps something of the entry: it is not
    // removed, nor renamed to try. stopped: what of it a stop left partly
    // overwritten, one "name: how far" line each.
    void KeepsSomething(int dirFd, const std::vector<std::string>& stopped = {});
    bool KnownToKeep(const FileId& folder) const { return keepers_.count({folder.device, folder.inode}) != 0; }
    // What a folder that keeps something was left by a stop, for its box.
    const std::vector<std::string>* StoppedInside(const FileId& folder) const;
    // Serves the window's events, telling the host where the entry stands
    // when progressInterval_ has passed.
    void Pump();
    // Where the oldest file in flight stands, and the entry's bytes so far.
    void TakeProgress();

    EngineHost& host_;
    EngineState& state_;
    RunControl control_;
    InFlightQueue queue_;
    bool rootRemoved_ = false;
    bool guardBroadTargets_ = false;
    std::vector<EntryInfo> confirmedBroadTargets_;
    // Folders of the entry that keep a file or folder (a failure or a stop
    // inside), with what a stop left partly overwritten below each.
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> keepers_;
    std::chrono::nanoseconds pumpInterval_ = std::chrono::milliseconds(10);
    std::chrono::steady_clock::time_point lastPump_{};
    std::size_t openFolderLimit_ = 64;
    // Where the entry in progress stands, told to the host as the window is served.
    ShredProgress progress_;
    std::chrono::steady_clock::time_point lastReport_{};
    // The progress line changes many times a second on a fast disk; telling
    // it a few times a second is all a reader can follow, and spares a run of
    // many small files a relayout of the status bar at every pass.
    std::chrono::nanoseconds progressInterval_ = std::chrono::milliseconds(100);
};

} // namespace vz
