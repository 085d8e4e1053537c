// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowRunView.h"

#include <algorithm>
#include <cstdio>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "app/RunBoxes.h"
#include "app/TForm1.h"
#include "engine/report/VerdictWords.h"
#include "words/FreeSpaceWords.h"
#include "words/ReachWords.h"
#include "platform/RemnantEntry.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "platform/Translate.h"
#include "settings/TForm2.h"
#include "wipelist/WipeList.h"

namespace vz {

// Holds references only, so the window, the dialogs and the error report must outlive this view.
WindowRunView::WindowRunView(TForm1& window, Dialogs& dialogs, ErrorReport& errors)
    : window_(window), dialogs_(dialogs), errors_(errors)
{
}

// --- EngineHost -----------------------------------------------------------

void WindowRunView::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WindowRunView::SetStatusText(const std::string& text)
{
    // The engine's text is bytes in the local file-name encoding; decodeName turns them into a
    // QString, so names that are not UTF-8 still show as the file system spells them.
    window_.StatusPanel0->setText(QFile::decodeName(QByteArray::fromStdString(text)));
}

int WindowRunView::MessageBoxA(const std::string& text, const std::string& caption, unsigned flags)
{
    return dialogs_.MessageBoxA(text, caption, flags);
}

void WindowRunView::Working(const std::string& path) { SetStatusText(WorkingStatusText(path)); }

void WindowRunView::WorkingOnFreeSpace(const std::string& folder) { SetStatusText(FreeSpaceWorkingStatusText(folder)); }

void WindowRunView::Failed(const ShredFailure& failure)
{
    // A name may hold a line break; the line on standard error stays one line.
    std::string line = errors_.Title() + ": " + failure.path + ": " + failure.reason;
    // For example, "Title: /a/b\nc: denied" becomes "Title: /a/b c: denied".
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // Flushed at once, so the line is out before the box below waits for the user.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    const RunBox box = FailureBox(failure);
    dialogs_.MessageBoxDetailed(box.text, box.caption, box.flags, box.details);
}

int WindowRunView::CoverTimes() { return window_.UpDown1->Position(); }

void WindowRunView::ReportProgress(const ShredProgress& progress)
{
    // The meter reckons its text from the progress and the time since StepProgress began the
    // entry.
    window_.StatusPanel1->setText(QString::fromStdString(meter_.Text(progress, ProgressMeter::Clock::now())));
    // A folder finds more files as it goes; its share never goes back.
    entryShare_ = std::max(entryShare_, EntryShareDone(progress));
    ShowRunProgress();
}

// --- WipeRunView ----------------------------------------------------------

int WindowRunView::EntryCount() { return window_.List().Count(); }
std::string WindowRunView::EntryCaption(int row) { return window_.List().Caption(row); }
void WindowRunView::AddNote(std::string line)
{
    // A tooltip is no report: a folder of thousands of linked files names
    // the first few and counts the rest.
    constexpr std::size_t kNotesShown = 10;
    // For example, with 12 notes only the first 10 are kept while noteCount_ reaches 12, and
    // SetEntryStatus then adds "and 2 more".
    if (notes_.size() < kNotesShown)
        notes_.push_back(std::move(line));
    ++noteCount_;
}

void WindowRunView::ReportNote(const std::string& path, const FileNote& note) { AddNote(path + ": " + note.Text()); }

void WindowRunView::FillMeasured(const std::string& drive, const FillReach& reach)
{
    report_.AddFill(drive, reach);
    AddNote(drive + ": " + FillReachText(reach));
    // Without a device the moved files cannot be matched to this fill; the report entry and the
    // note above still stand.
    const std::optional<std::uint64_t> device = DeviceOfFolder(drive);
    if (!device)
        return;
    // Called for each moved file on that device that the fill measured; reached_ is indexed by the
    // reach's kind, so a kind must stay below 3.
    moved_.ReachAfterFill(*device, &reach, [this](const MovedFiles::File& file, const FileReach& fileReach) {
        report_.AddReach(file.owner, fileReach);
        ++reached_[static_cast<std::size_t>(fileReach.kind)];
        AddNote(file.path + ": " + ReachText(fileReach));
    });
}

int WindowRunView::AddFreeSpaceEntry(const std::string& folder)
{
    const std::string caption = FreeSpaceCaption(folder);
    WipeList& list = window_.List();
    // A caption already listed is not added twice; its existing row is used.
    if (!list.Contains(caption))
        list.AddClassifiedEntry(caption);
    // The row is found again by its caption; -1 only if the list holds no such caption after the
    // add.
    for (int row = 0; row < list.Count(); ++row) {
        if (list.Caption(row) == caption)
            return row;
    }
    return -1;
}

void WindowRunView::ReportFile(const FileRecord& record)
{
    // What report_.Add returns is kept with the file in moved_ and comes back as file.owner when a
    // later fill reports its reach.
    moved_.Add(record, report_.Add(record));
    entryTally_.Add(record);
    ++entryRecords_;
    entryLastPath_ = record.path;
    if (WorthTelling(record, window_.EngineShredder().Verify()))
        AddNote(record.path + ": " + VerdictName(record.verdict) + ": " + _(ReasonOf(record.verdict).c_str()));
}

void WindowRunView::SetEntryStatus(int row, const std::string& status)
{
    // A folder's files are summed above what is told of each.
    std::string notes;
    // One record whose path is the row's caption is the entry itself: a file "/a/b" listed as
    // "/a/b" gets no sum, while a folder "/a" holding one file "/a/b" does.
    const bool folder =
        entryTally_.Files() > 0 && !(entryRecords_ == 1 && entryLastPath_ == window_.List().Caption(row));
    if (folder)
        notes = Format(P_("%1 file: %2", "%1 files: %2", entryTally_.Files()),
                       {GroupedCount(entryTally_.Files()), entryTally_.ShownSentence()});
    for (const std::string& line : notes_)
        notes += (notes.empty() ? "" : "\n") + line;
    // Only when notes were dropped in AddNote; the count is of the lines left out.
    if (noteCount_ > notes_.size())
        notes += "\n" + Format(_("and %1 more"), {std::to_string(noteCount_ - notes_.size())});
    // A file in place that was not read back because the user turned the
    // read-back off is what was asked for.
    const std::uint64_t accepted =
        entryTally_.Settled() +
        (window_.EngineShredder().Verify() ? 0 : entryTally_.Count(VerdictTally::Kind::InPlaceUnread));
    // For example, 5 files with 3 settled and 1 in place unread: with the read-back off 4 are
    // accepted, and the row is marked since 5 exceeds 4.
    const bool marked = entryTally_.Files() > accepted;
    // Cleared before the row is written, so the next entry starts with no notes, tally or records.
    ForgetEntry();
    window_.List().SetStatus(row, status);
    window_.List().SetNotes(row, notes);
    window_.List().SetMarked(row, marked);
}

bool WindowRunView::ConfirmationWanted()
{
    const TForm2* settings = window_.SettingsDialog();
    // Until the settings dialog exists, confirmation stays on.
    return !settings || settings->CheckBox1->isChecked();
}

std::string WindowRunView::CoverTimesText() { return window_.Edit2->text().toStdString(); }

void WindowRunView::SetCoverTimesText(const std::string& text)
{
    // Goes through SetBuddyText, so this text never becomes the one UndoBuddyEdit brings back.
    window_.UpDown1->SetBuddyText(QString::fromStdString(text));
}

int WindowRunView::CoverTimesPosition() { return window_.UpDown1->Position(); }
// The text is left as it is; only the position follows it.
void WindowRunView::SetCoverTimesPosition(int position) { window_.UpDown1->SetPosition(position, false); }
void WindowRunView::UndoCoverTimesEdit() { window_.UpDown1->UndoBuddyEdit(); }
void WindowRunView::FocusCoverTimes() { window_.Edit2->setFocus(); }
void WindowRunView::SetProgressMax(int max)
{
    // Set as a run begins.
    barMax_ = max;
    entriesStarted_ = 0;
    entryShare_ = 0;
    ShowRunProgress();
}

int WindowRunView::ProgressMax() { return barMax_; }
int WindowRunView::ProgressPosition() { return barPosition_; }

void WindowRunView::SetProgressPosition(int position)
{
    // Kept within 0..barMax_ whatever the run asks.
    barPosition_ = std::clamp(position, 0, barMax_);
    // The run sets its position back at its last entry, which the bar goes
    // on to show; after the run the bar is empty.
    if (!window_.Engine().Wiping) {
        window_.ProgressBar1->setMaximum(barMax_);
        window_.ProgressBar1->setValue(barPosition_);
    }
}

void WindowRunView::StepProgress(int delta)
{
    // The run steps the bar once for every entry it starts.
    meter_.Begin(ProgressMeter::Clock::now());
    window_.StatusPanel1->clear();
    barPosition_ = std::clamp(barPosition_ + delta, 0, barMax_);
    ++entriesStarted_;
    entryShare_ = 0;
    ShowRunProgress();
}

void WindowRunView::ShowRunProgress()
{
    // Fine steps, whatever the number of entries.
    constexpr int kBarSteps = 10000;
    QProgressBar& bar = *window_.ProgressBar1;
    // Outside a run the bar keeps what SetProgressPosition gave it.
    if (!window_.Engine().Wiping)
        return;
    // The entry in progress counts only its share: with barMax_ 4, entriesStarted_ 2 and
    // entryShare_ 0.5, done is (1 + 0.5) / 4 = 0.375, shown as 3750 of 10000.
    const double done = (std::max(entriesStarted_ - 1, 0) + entryShare_) / std::max(barMax_, 1);
    bar.setMaximum(kBarSteps);
    bar.setValue(static_cast<int>(std::clamp(done, 0.0, 1.0) * kBarSteps));
}

void WindowRunView::SetAutoHint(bool on) { window_.SetAutoHint(on); }

void WindowRunView::ShowRunningButton(bool running) { window_.ShowRunningButton(running); }

void WindowRunView::StoreCoverTimes(std::int32_t coverTimes)
{
    // No try here, unlike StorePlacement: whatever opening or writing the key raises goes on to
    // the caller.
    TRegistry registry;
    registry.Access = KEY_ALL_ACCESS;
    registry.OpenKey(kSettingsKeyFromRoot, true);
    registry.WriteInteger("Wipetimes", coverTimes);
}

void WindowRunView::ShowError(const std::string& message) { errors_.Show(message); }

int WindowRunView::MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                                          const std::string& checkText, bool& checked)
{
    return dialogs_.MessageBoxWithCheckBox(text, caption, flags, checkText, checked);
}

void WindowRunView::ForgetEntry()
{
    notes_.clear();
    noteCount_ = 0;
    entryTally_ = VerdictTally();
    entryRecords_ = 0;
    entryLastPath_.clear();
}

void WindowRunView::RunBegins()
{
    // ContinueLastRun keeps the report, the moved files and their reach counts for one following
    // run; continuing_ is then reset, so the run after that starts afresh.
    if (!continuing_) {
        report_.Begin();
        moved_.Clear();
        reached_ = {};
    }
    continuing_ = false;
    ForgetEntry();
}

void WindowRunView::RunEnded(bool stopped)
{
    report_.End(stopped);
    std::string sentence = report_.Tally().ShownSentence();
    using Kind = FileReach::Kind;
    const auto count = [this](Kind kind) { return GroupedCount(reached_[static_cast<std::size_t>(kind)]); };
    // The moved-files sentence is added only once some fill has reached or missed at least one
    // moved file.
    if (reached_[0] + reached_[1] + reached_[2] > 0)
        sentence += "\n" + Format(_("Old blocks of moved files: %1 reached, %2 partly reached, %3 not reached."),
                                  {count(Kind::Reached), count(Kind::PartlyReached), count(Kind::NotReached)});
    // In few words, so that it fits beside the run's summary; at length in its tooltip.
    window_.StatusPanel1->setText(QString::fromStdString(report_.Tally().Brief()), QString::fromStdString(sentence));
}

void WindowRunView::SaveRunReport()
{
    // Before a run has ended there is nothing to save.
    if (!report_.Ended())
        return;
    // Offered under the home folder, its path encoded as the file system spells names.
    const std::string path = dialogs_.SaveFile(_("Save run report"), QFile::encodeName(QDir::homePath()).toStdString() +
                                                                          "/run-report.jsonl");
    if (path.empty())
        return;
    // Write gives a reason only on failure; an empty optional means the report was written.
    if (const std::optional<std::string> why = report_.Write(path))
        dialogs_.MessageBoxA(Format(_("The run report could not be saved as \"%1\": %2."), {path, *why}),
                             _("Save run report"), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

} // namespace vz
