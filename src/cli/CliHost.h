// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's host on the command line: no window, no boxes. The stop comes
// from SIGINT/SIGTERM, each failure box becomes one line on stderr, and the
// cover times are fixed for the whole run.

#include <optional>
#include <string>

#include "Reporter.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/remnants/MovedReach.h"
#include "engine/report/RunReport.h"

namespace vz::cli {

class CliHost : public EngineHost {
public:
    // verify: whether the last pass of each file is read back.
    CliHost(EngineState& state, int coverTimes, bool verify, Reporter& reporter);

    // Turns a received stop signal into StopRequested, which the engine tests
    // right after every pump.
    void ProcessMessages() override;
    // Redraws the progress line (with -v on a terminal).
    void ReportProgress(const ShredProgress& progress) override;
    // Each path has its own lines (BeginPath, Done): nothing to say here.
    void Working(const std::string&) override {}
    // One line on stderr with the path and the reason; none once a stop was
    // asked (the folders above a stopped file cannot be removed, and the run
    // lists what was left instead). Every failure has its object in the
    // report: a regular file's own record, else one with this reason.
    void Failed(const ShredFailure& failure) override;
    // One line: "vzshred: PATH: name removed, content kept by 1 other name",
    // a failure (the content was not shredded), or "... stopped part way (...)".
    void ReportNote(const std::string& path, const FileNote& note) override;
    // Each file goes into the run report, and to the reporter for its lines.
    void ReportFile(const FileRecord& record) override;
    int CoverTimes() override { return coverTimes_; }

    // A listed path vzshred refuses itself (missing, a folder without -r):
    // its line, and its object in the report.
    void ListedPathFailed(const std::string& path, const std::string& reason);
    // A listed path the stop left untouched: its object in the report,
    // unless the engine gave it one as the file in flight.
    void ListedPathLeft(const std::string& path);
    // The run is over: the report gets what it still owes, then its end.
    void EndReport(bool stopped);

    RunReport& Report() { return report_; }
    // With --reach-moved: the files whose old blocks may remain are kept for
    // the fills that follow the paths, and their verdict alone does not count
    // against --require-in-place; their reach does (NotReachedSeen).
    void KeepMovedFiles() { keepMoved_ = true; }
    const MovedFiles& Moved() const { return moved_; }
    // The files kept on device are told their reach after a fill of it
    // (null: none was made): a line each and their reports; then they go.
    void ReachedBy(std::uint64_t device, const FillReach* fill);
    // Some file handled was not shown to be overwritten in place.
    bool NotInPlaceSeen() const { return notInPlaceSeen_; }

    // The path whose file a stop left part way; its own line told of it.
    const std::string& StoppedPartWay() const { return stoppedPartWay_; }

private:
    // Into the report, with the path made absolute: a report read later, from
    // elsewhere, still names the files.
    std::size_t Record(FileRecord record);
    void RecordFailure(const std::string& path, const std::string& reason);
    // The failure told last, for a file whose own record may follow it.
    void RecordPendingFailure();

    EngineState& state_;
    int coverTimes_;
    bool verify_;
    Reporter& reporter_;
    RunReport report_;
    bool notInPlaceSeen_ = false;
    bool keepMoved_ = false;
    MovedFiles moved_;
    std::string stoppedPartWay_;
    std::string workingFolder_;  // where relative paths lead; empty when it has no name
    std::string lastRecorded_;   // as the engine named it
    std::optional<ShredFailure> pendingFailure_;
};

} // namespace vz::cli
