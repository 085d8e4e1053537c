// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/file/FileNote.h"
#include "engine/file/FileVerdict.h"
#include "engine/run/ShredProgress.h"

namespace vz {

// What the shredders need of the window around them. The main window
// implements it; tests and the benchmark driver implement it with fakes.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // Dispatches the window's pending events (any handler may run inside).
    virtual void ProcessMessages() = 0;
    // Panel 0 of the status bar.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // A shredder's failure box for path: MessageBoxA's text, caption and flags
    // exactly, with the reason (DescribeFailure) beside them. The window shows
    // the reason as the box's details; other hosts report it their own way.
    virtual int ShowFailure(const std::string& path, const std::string& text, const std::string& caption,
                            unsigned flags, const std::string& reason)
    {
        static_cast<void>(path);
        static_cast<void>(reason);
        return MessageBoxA(text, caption, flags);
    }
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
