// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "engine/file/FileNote.h"
#include "engine/file/FileVerdict.h"
#include "engine/run/ShredProgress.h"
#include "platform/FailureReason.h"

namespace vz {

// A file or folder that a run could not remove, as the engine found it. The
// host says it in its own words; the run waits until Failed returns, with
// the files in flight paused at their next step.
struct ShredFailure {
    std::string path;            // as listed, or the listed path and the names below it
    bool folder = false;
    FailedStep step = FailedStep::Unexpected;
    int error = 0;               // errno of the step, 0 when none
    std::string reason;          // why, in plain words (DescribeFailure)
    // A folder kept because a stop left files part way below it: one
    // "name: how far" line each, in the order they were stopped.
    std::vector<std::string> stoppedInside;
};

// What the shredders need of the face around them (the window, vzshred, a
// test): they tell it what happened as values, and it says that in its own
// words. Tests and the benchmark driver implement it with fakes.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // Serves the face's pending events (any handler may run inside).
    virtual void ProcessMessages() = 0;
    // The run works on path now: a listed entry, or a file inside a listed folder.
    virtual void Working(const std::string& path) = 0;
    // The run fills the free space of the drive that holds folder now.
    virtual void WorkingOnFreeSpace(const std::string& folder) { static_cast<void>(folder); }
    // A file or folder could not be removed (never told once a stop was asked).
    virtual void Failed(const ShredFailure& failure) = 0;
    // Where the entry in progress stands, told at every pump while a file is
    // shredded (the status bar's second panel, the command line's progress line).
    virtual void ReportProgress(const ShredProgress& progress) { static_cast<void>(progress); }
    // What a file left that its status does not say (a name removed while
    // the file keeps others, a file stopped part way), told as it is done.
    virtual void ReportNote(const std::string& path, const FileNote& note)
    {
        static_cast<void>(path);
        static_cast<void>(note);
    }
    // Every regular file the run handled, as it is done (in start order):
    // its outcome and what can be proven of its passes.
    virtual void ReportFile(const FileRecord& record) { static_cast<void>(record); }
    // The cover times of this moment (position of the spin control), read
    // afresh for every file started inside a folder.
    virtual int CoverTimes() = 0;
};

} // namespace vz
