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
    void SetStatusText(const std::string& text) override;
    // Never a real box and never a wait: a line on stderr, and the answer that
    // changes nothing (OK for a notice, Cancel or No for a question).
    int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) override;
    int ShowFailure(const std::string& path, const std::string& text, const std::string& caption, unsigned flags,
                    const std::string& reason) override;
    // One line: "vzshred: PATH: linked (...)" or "... stopped part way (...)".
    void ReportNote(const std::string& path, const FileNote& note) override;
    // Each file goes into the run report, and to the reporter for its lines.
    void ReportFile(const FileRecord& record) override;
    int CoverTimes() override { return coverTimes_; }

    RunReport& Report() { return report_; }
    // Some file handled was not shown to be overwritten in place.
    bool NotInPlaceSeen() const { return notInPlaceSeen_; }

    const std::string& StatusText() const { return status_; }
    // The path whose file a stop left part way; its own line told of it.
    const std::string& StoppedPartWay() const { return stoppedPartWay_; }

    // The answer MessageBoxA gives for flags.
    static int Answer(unsigned flags);

private:
    EngineState& state_;
    int coverTimes_;
    bool verify_;
    Reporter& reporter_;
    RunReport report_;
    bool notInPlaceSeen_ = false;
    std::string status_;
    std::string stoppedPartWay_;
};

} // namespace vz::cli
