// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/EngineHost.h"
#include "app/ProgressMeter.h"
#include "engine/report/RunReport.h"
#include "engine/report/VerdictTally.h"
#include "app/WipeRun.h"

namespace vz {

class Dialogs;
class ErrorReport;
class TForm1;

// The main window as a wipe run sees it: the engine's host and the run's view,
// both over the window's own widgets, its list and its boxes. The window owns
// it and hands it to its shredder and its run.
class WindowRunView final : public EngineHost, public WipeRunView {
public:
    WindowRunView(TForm1& window, Dialogs& dialogs, ErrorReport& errors);

    // WipeRunView
    void SetStatusText(const std::string& text) override;
    int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) override;

    // EngineHost
    void ProcessMessages() override;
    void Working(const std::string& path) override;
    void WorkingOnFreeSpace(const std::string& folder) override;
    // The failure box with its reason as the box's details; the same reason
    // goes to standard error, one line, for whoever started the program.
    void Failed(const ShredFailure& failure) override;
    int CoverTimes() override;
    void ReportProgress(const ShredProgress& progress) override;
    // Kept for the entry's row, whose tooltip gets them with its status.
    void ReportNote(const std::string& path, const FileNote& note) override;
    // Into the run report, and into the entry's sum and notes: a file gone
    // without proof is named in the row's tooltip with its verdict's words.
    void ReportFile(const FileRecord& record) override;

    // WipeRunView
    int EntryCount() override;
    std::string EntryCaption(int row) override;
    void SetEntryStatus(int row, const std::string& status) override;
    void AddEntryNote(const std::string& line) override { AddNote(line); }
    bool ConfirmationWanted() override;
    std::string CoverTimesText() override;
    void SetCoverTimesText(const std::string& text) override;
    int CoverTimesPosition() override;
    void SetCoverTimesPosition(int position) override;
    void UndoCoverTimesEdit() override;
    void FocusCoverTimes() override;
    void SetProgressMax(int max) override;
    int ProgressMax() override;
    int ProgressPosition() override;
    void SetProgressPosition(int position) override;
    void StepProgress(int delta) override;
    void SetAutoHint(bool on) override;
    void ShowRunningButton(bool running) override;
    void StoreCoverTimes(std::int32_t coverTimes) override;
    void ShowError(const std::string& message) override;
    int MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                               const std::string& checkText, bool& checked) override;
    void RunBegins() override;
    // The run's sum goes into the second status panel.
    void RunEnded(bool stopped) override;
    // What the fill covered and could not reach: in the row's tooltip and the report.
    // A fill of a drive on which files of the run moved also tells their
    // reach: in the row's tooltip, the report and the run's sum.
    void FillMeasured(const std::string& drive, const FillReach& reach) override;
    const MovedFiles* MovedNotYetReached() override { return &moved_; }
    void ForgetMoved() override { moved_.Clear(); }
    int AddFreeSpaceEntry(const std::string& folder) override;
    void ContinueLastRun() override { continuing_ = true; }

    // The report of the last run, once it has ended.
    const RunReport& Report() const { return report_; }
    // "Save run report...": asks where, through the save picker, and writes
    // the report there; a failure is told in a box.
    void SaveRunReport();

private:
    // A note line for the row in progress (the first few are kept).
    void AddNote(std::string line);
    // What was gathered for the row in progress goes (its status is written).
    void ForgetEntry();
    // The bar during a run: the entries before the one in progress, and
    // entryShare_ of that one, of all the run's entries.
    void ShowRunProgress();

    TForm1& window_;
    Dialogs& dialogs_;
    ErrorReport& errors_;
    ProgressMeter meter_;
    // The notes of the entry in progress and how many there were in all.
    std::vector<std::string> notes_;
    std::size_t noteCount_ = 0;
    // The regular files of the entry in progress; one file named as the
    // entry is the entry itself, anything else a folder's files.
    VerdictTally entryTally_;
    std::size_t entryRecords_ = 0;
    std::string entryLastPath_;
    RunReport report_;
    // The run's files whose old blocks may remain until a fill reaches them,
    // and how far the fills reached those that were (by FileReach::Kind).
    MovedFiles moved_;
    std::array<std::uint64_t, 3> reached_{};
    bool continuing_ = false;
    // The bar as the run steps it, once for every entry it starts (its
    // maximum the run's entries); kept apart from what the bar shows, which
    // also moves inside each entry, the last one included.
    int barMax_ = 100;
    int barPosition_ = 0;
    int entriesStarted_ = 0;
    double entryShare_ = 0;
};

} // namespace vz
