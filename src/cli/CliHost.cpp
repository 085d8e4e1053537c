// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliHost.h"

#include "StopSignals.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/Translate.h"
#include "words/ReachWords.h"

namespace vz::cli {

namespace {

std::string WorkingFolder()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// path as the run named it, led by the working folder when relative; "./"
// in front says nothing and goes.
std::string Absolute(const std::string& path, const std::string& workingFolder)
{
    if (path.empty() || path.front() == '/' || workingFolder.empty())
        return path;
    std::size_t from = 0;
    while (path.compare(from, 2, "./") == 0) {
        from += 2;
        while (from < path.size() && path[from] == '/')
            ++from;
    }
    const std::string rest = path.substr(from);
    const std::string folder = workingFolder == "/" ? std::string() : workingFolder;
    return rest.empty() || rest == "." ? workingFolder : folder + "/" + rest;
}

} // namespace

CliHost::CliHost(EngineState& state, int coverTimes, bool verify, Reporter& reporter)
    : state_(state), coverTimes_(coverTimes), verify_(verify), reporter_(reporter), workingFolder_(WorkingFolder())
{
}

std::size_t CliHost::Record(FileRecord record)
{
    lastRecorded_ = record.path;
    record.path = Absolute(record.path, workingFolder_);
    return report_.Add(record);
}

void CliHost::RecordFailure(const std::string& path, const std::string& reason)
{
    FileRecord record;
    record.path = path;
    record.outcome = FileRecord::Outcome::Failed;
    record.failure = reason;
    Record(std::move(record));
}

void CliHost::RecordPendingFailure()
{
    if (pendingFailure_) {
        RecordFailure(pendingFailure_->path, pendingFailure_->reason);
        pendingFailure_.reset();
    }
}

void CliHost::ReportFile(const FileRecord& record)
{
    // A regular file's failure is told before its record, which says it all.
    if (pendingFailure_ && pendingFailure_->path == record.path)
        pendingFailure_.reset();
    RecordPendingFailure();
    const std::size_t line = Record(record);
    // A file with no data had nothing on the disk to reach: nothing is left.
    // A moved one kept for a fill is judged by its reach.
    const bool judgedLater = keepMoved_ && moved_.Add(record, line);
    if (!judgedLater && record.verdict.overwrite != OverwriteVerdict::InPlace &&
        record.verdict.overwrite != OverwriteVerdict::NoData)
        notInPlaceSeen_ = true;
    reporter_.File(record, verify_);
}

void CliHost::ReachedBy(std::uint64_t device, const FillReach* fill)
{
    moved_.ReachAfterFill(device, fill, [this](const MovedFiles::File& file, const FileReach& reach) {
        report_.AddReach(file.owner, reach);
        if (reach.kind != FileReach::Kind::Reached)
            notInPlaceSeen_ = true;
        reporter_.PathNotice(file.path, ReachText(reach));
    });
}

void CliHost::ProcessMessages()
{
    if (StopSignals::Received() != 0)
        state_.StopRequested = true;
}

void CliHost::ReportProgress(const ShredProgress& progress) { reporter_.Progress(progress, state_.WipedCount); }

void CliHost::Failed(const ShredFailure& failure)
{
    const std::string reason = failure.reason.empty() ? _("is using or cannot be removed") : failure.reason;
    if (!state_.StopRequested)
        reporter_.Failure(failure.path, reason);
    RecordPendingFailure();
    // A folder, a link or a listed path the engine refused has no record of
    // its own; a regular file's record comes right after this.
    if (failure.folder)
        RecordFailure(failure.path, reason);
    else
        pendingFailure_ = ShredFailure{failure.path, false, failure.step, failure.error, reason, {}};
}

void CliHost::ReportNote(const std::string& path, const FileNote& note)
{
    // The name went, the content did not: the path was not shredded.
    if (note.kind == FileNote::Kind::Linked) {
        reporter_.Failure(path, note.LineText());
        return;
    }
    reporter_.Notice(path + ": " + note.LineText());
    if (note.kind == FileNote::Kind::StoppedPartWay)
        stoppedPartWay_ = path;
}

void CliHost::ListedPathFailed(const std::string& path, const std::string& reason)
{
    reporter_.Failure(path, reason);
    RecordPendingFailure();
    RecordFailure(path, reason);
}

void CliHost::ListedPathLeft(const std::string& path)
{
    RecordPendingFailure();
    if (path == lastRecorded_)
        return;
    FileRecord record;
    record.path = path;
    record.outcome = FileRecord::Outcome::Stopped;
    record.failure = _("not shredded (stopped)");
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        record.size = static_cast<std::uint64_t>(st.st_size);
    Record(std::move(record));
}

void CliHost::EndReport(bool stopped)
{
    RecordPendingFailure();
    report_.End(stopped);
}

} // namespace vz::cli
