// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliHost.h"

#include "StopSignals.h"
#include "platform/Dialogs.h"

namespace vz::cli {

namespace {

// The shredders' failure box names the path before this text (the file
// shredder with two blanks, the folder shredder with one).
constexpr std::string_view kUsingOrCannotBeRemoved = " is using or cannot be removed.";

bool EndsWith(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

CliHost::CliHost(EngineState& state, int coverTimes, bool verify, Reporter& reporter)
    : state_(state), coverTimes_(coverTimes), verify_(verify), reporter_(reporter)
{
}

void CliHost::ReportFile(const FileRecord& record)
{
    report_.Add(record);
    if (record.verdict.overwrite != OverwriteVerdict::InPlace)
        notInPlaceSeen_ = true;
    reporter_.File(record, verify_);
}

void CliHost::ProcessMessages()
{
    if (StopSignals::Received() != 0)
        state_.StopRequested = true;
}

void CliHost::ReportProgress(const ShredProgress& progress) { reporter_.Progress(progress, state_.WipedCount); }

void CliHost::SetStatusText(const std::string& text) { status_ = text; }

int CliHost::Answer(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

int CliHost::MessageBoxA(const std::string& text, const std::string& caption, unsigned flags)
{
    static_cast<void>(caption);
    // After a stop the folders above the stopped file cannot be removed and
    // say so; the run lists what was left instead.
    if (!state_.StopRequested) {
        if (EndsWith(text, kUsingOrCannotBeRemoved)) {
            std::string path = text.substr(0, text.size() - kUsingOrCannotBeRemoved.size());
            if (!path.empty() && path.back() == ' ')
                path.pop_back();
            reporter_.Failure(path, "is using or cannot be removed");
        } else {
            reporter_.Notice(text);
        }
    }
    return Answer(flags);
}

int CliHost::ShowFailure(const std::string& path, const std::string& text, const std::string& caption,
                         unsigned flags, const std::string& reason)
{
    static_cast<void>(text);
    static_cast<void>(caption);
    if (!state_.StopRequested)
        reporter_.Failure(path, reason.empty() ? "is using or cannot be removed" : reason);
    return Answer(flags);
}

void CliHost::ReportNote(const std::string& path, const FileNote& note)
{
    reporter_.Notice(path + ": " + note.LineText());
    if (note.kind == FileNote::Kind::StoppedPartWay)
        stoppedPartWay_ = path;
}

} // namespace vz::cli
