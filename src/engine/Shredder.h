#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ByteGenerator.h"
#include "EngineHost.h"
#include "EngineState.h"
#include "platform/FailureReason.h"
#include "platform/Files.h"

namespace vz {

class FolderStack;

// Destroys files and folder trees: overwrite passes, cover name, delete.
//
// Every step works on an open handle of the folder that holds the name, never
// on a path rebuilt from names: a listed entry's own folder is opened once
// from the path the user gave, and a folder tree is entered handle by handle.
// A folder swapped for a link while the shred runs can therefore lead it
// nowhere outside the tree it holds.
class Shredder {
public:
    Shredder(EngineHost& host, EngineState& state, ByteGenerator& generator);

    // One overwrite of the whole file, flushed to the device. True when the
    // full pass was written and synced and the file closed.
    bool OverwritePass(const std::string& path);

    // The passes, then the cover name, rename and delete. True when the file
    // is gone. Shows "<path>  is using or cannot be removed." on failure
    // unless a stop was requested.
    bool ShredFile(const std::string& path, int passes);

    // Depth first: every file and subfolder, then the folder itself under its
    // cover name. True when the folder was removed. Links are removed, never
    // entered; a folder on which something is mounted is left as it is.
    bool ShredFolder(const std::string& path);

    // How long the engine may go without pumping the window's events.
    void SetPumpInterval(std::chrono::nanoseconds interval) { pumpInterval_ = interval; }

    // How often at most the host hears where the entry stands (ReportProgress).
    void SetProgressInterval(std::chrono::nanoseconds interval) { progressInterval_ = interval; }

    // How many folders of a tree the walk holds open at once (at least 2).
    void SetOpenFolderLimit(std::size_t limit) { openFolderLimit_ = limit; }

    // What became of one file: gone, or the step that failed with its errno.
    struct Outcome {
        bool ok = true;
        FailedStep step = FailedStep::Open;
        int error = 0;
    };

private:
    // The shred of one file, name inside the open folder dirFd: read-only
    // mark, passes, cover name, rename, delete. It touches nothing but that
    // name and the cover names beside it, and reports instead of showing a
    // box, so that one day several files can be shredded at once on other
    // threads while the window's thread shows the outcomes. within, when
    // given, is the folder being walked: an entry on which something is
    // mounted is then left alone.
    Outcome ShredFileIn(int dirFd, const std::string& name, int passes, const EntryInfo* within);
    // One pass over name inside dirFd. identity is the file of the first
    // pass; a later pass that finds another file under the name fails.
    Outcome OverwritePassIn(int dirFd, const std::string& name, std::optional<FileId>& identity);

    // The walk of the listed folder once it is entered: true when it was
    // removed. shown is the search base of the deepest folder as the user
    // would read it (the listed path, "/", the names below).
    bool Walk(FolderStack& stack, std::string& shown, const std::string& rootPath);
    // Enters the subfolder name of the deepest folder, or, when it cannot or
    // must not be entered, deals with it at once (removal or its failure).
    void EnterSubfolder(FolderStack& stack, std::string& shown, const std::string& name);
    // Removes a folder (or, for a listed link, the link) that the walk is
    // done with, under its cover name beside it, if name still leads to it.
    Outcome RemoveFolderIn(int holderFd, const std::string& name, const EntryInfo& info, bool link);
    void ShowFileFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name);
    void ShowFolderFailure(const std::string& path, const Outcome& outcome, int dirFd, const std::string& name);

    // Pumps the window's events when pumpInterval_ has passed since the last pump.
    void PumpIfDue();
    void Pump();
    // A new list entry: the progress starts afresh and is told at the next pump.
    void BeginEntry(bool folder);
    // The files of a folder just listed count as found.
    void CountFound(const std::vector<DirEntry>& entries);
    // Fills out with the next bytes of the sequence, checking the pump clock
    // every slice. False when a stop was requested meanwhile.
    bool Generate(std::uint8_t* out, std::size_t length);
    // Frees a large file's blocks a piece at a time, serving the window
    // between the pieces, so that its delete does not hold the window.
    void ShrinkInSteps(int dirFd, const std::string& name, const std::optional<FileId>& identity);

    EngineHost& host_;
    EngineState& state_;
    ByteGenerator& generator_;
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
