// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's host on the command line: no window, no boxes. The stop comes
// from SIGINT/SIGTERM, each failure box becomes one line on stderr, and the
// cover times are fixed for the whole run.

#include <string>

#include "Reporter.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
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
    void Working(const std::string& path) override;
    // One line on stderr with the path and the reason; none once a stop was
    // asked (the folders above a stopped file cannot be removed, and the run
    // lists what was left instead).
    void Failed(const ShredFailure& failure) override;
    // One line: "vzshred: PATH: linked (...)" or "... stopped part way (...)".
    void ReportNote(const std::string& path, const FileNote& note) override;
    // Each file goes into the run report, and to the reporter for its lines.
    void ReportFile(const FileRecord& record) override;
    int CoverTimes() override { return coverTimes_; }

    RunReport& Report() { return report_; }
    // Some file handled was not shown to be overwritten in place.
    bool NotInPlaceSeen() const { return notInPlaceSeen_; }

    // The path the run worked on last.
    const std::string& WorkingOn() const { return workingOn_; }
    // The path whose file a stop left part way; its own line told of it.
    const std::string& StoppedPartWay() const { return stoppedPartWay_; }

private:
    EngineState& state_;
    int coverTimes_;
    bool verify_;
    Reporter& reporter_;
    RunReport report_;
    bool notInPlaceSeen_ = false;
    std::string workingOn_;
    std::string stoppedPartWay_;
};

} // namespace vz::cli
