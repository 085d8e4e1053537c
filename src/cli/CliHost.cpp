// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliHost.h"

#include "StopSignals.h"

namespace vz::cli {

CliHost::CliHost(EngineState& state, int coverTimes, bool verify, Reporter& reporter)
    : state_(state), coverTimes_(coverTimes), verify_(verify), reporter_(reporter)
{
}

void CliHost::ReportFile(const FileRecord& record)
{
    report_.Add(record);
    // A file with no data had nothing on the disk to reach: nothing is left.
    if (record.verdict.overwrite != OverwriteVerdict::InPlace && record.verdict.overwrite != OverwriteVerdict::NoData)
        notInPlaceSeen_ = true;
    reporter_.File(record, verify_);
}

void CliHost::ProcessMessages()
{
    if (StopSignals::Received() != 0)
        state_.StopRequested = true;
}

void CliHost::ReportProgress(const ShredProgress& progress) { reporter_.Progress(progress, state_.WipedCount); }

void CliHost::Working(const std::string& path) { workingOn_ = path; }

void CliHost::Failed(const ShredFailure& failure)
{
    if (!state_.StopRequested)
        reporter_.Failure(failure.path, failure.reason.empty() ? "is using or cannot be removed" : failure.reason);
}

void CliHost::ReportNote(const std::string& path, const FileNote& note)
{
    reporter_.Notice(path + ": " + note.LineText());
    if (note.kind == FileNote::Kind::StoppedPartWay)
        stoppedPartWay_ = path;
}

} // namespace vz::cli
