// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Everything vzshred says about the paths: on stderr failures as
// "vzshred: PATH: REASON" and, with -v on a terminal, a progress line that is
// redrawn in place while a path runs; with -v on stdout each path when it is
// gone, as rm -v does. Names are shown as ShownName shows them.

#include <chrono>
#include <cstdint>
#include <string>

#include "CommandLine.h"
#include "engine/file/FileVerdict.h"
#include "engine/run/ShredProgress.h"
#include "engine/report/VerdictTally.h"

namespace vz::cli {

class Reporter {
public:
    // progressOnTerminal: stderr is a terminal, so a line may be redrawn.
    Reporter(Verbosity verbosity, bool progressOnTerminal);

    // A path or the program could not do what was asked (not printed with
    // -q, yet counted all the same).
    void Failure(const std::string& path, const std::string& reason);
    void Notice(const std::string& text);   // "vzshred: text" (not with -q)
    // "vzshred: PATH: text", a word on a path that is no failure (not with -q).
    void PathNotice(const std::string& path, const std::string& text);
    // -v only: "vzshred: PATH: shredded", or what else was done to it;
    // nothing for a file of which only the name went (its failure said so).
    void Done(const std::string& path);
    void Done(const std::string& path, const std::string& what);
    // With what can be proven of the path's files in brackets: a file's
    // verdict ("in-place, read back equal"), a folder's sum ("12 in place
    // and read back").

    // A regular file the run handled. One that is gone without proof that
    // its passes met its old bytes gets its line on stderr (not with -q):
    // "vzshred: PATH: shredded, but REASON". verify: the read-back was asked for.
    void File(const FileRecord& record, bool verify);

    // Whether any failure was met: the run's exit status follows it, also
    // for a failure inside a folder that was removed in the end.
    bool FailureSeen() const { return failureSeen_; }

    // The progress of one listed path, as the engine reports it while the
    // path runs; filesWiped is the run's count of files deleted so far.
    void BeginPath(const std::string& path);
    void Progress(const ShredProgress& progress, std::int32_t filesWiped);
    void EndPath();

private:
    void Write(const std::string& line);
    void ClearProgress();

    Verbosity verbosity_;
    bool progress_;
    bool failureSeen_ = false;
    bool progressShown_ = false;
    std::string path_;
    // The files of the listed path in progress, for its -v line.
    VerdictTally tally_;
    FileRecord lastFile_;
    std::int32_t filesAtStart_ = 0;
    bool filesAtStartKnown_ = false;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace vz::cli
