// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/run/EngineState.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "engine/remnants/MovedReach.h"
#include "engine/remnants/TrashFolders.h"
#include "engine/run/Shredder.h"
#include "platform/BroadTarget.h"
#include "platform/RemnantEntry.h"
#include "platform/StorageInfo.h"

namespace vz {

// The parts of the main window that a wipe run reads and writes. TForm1
// implements it over its widgets; tests implement it with a fake.
class WipeRunView {
public:
    virtual ~WipeRunView() = default;

    // The wipe list, addressed by row number.
    virtual int EntryCount() = 0;
    virtual std::string EntryCaption(int row) = 0;
    virtual void SetEntryStatus(int row, const std::string& status) = 0;

    // "Show confirmation box when begin wipe file" (CheckBox1 of the Settings dialog).
    virtual bool ConfirmationWanted() = 0;

    // Edit2 and UpDown1. Setting a different text runs Edit2Change on the new
    // text before it returns, as typing does.
    virtual std::string CoverTimesText() = 0;
    virtual void SetCoverTimesText(const std::string& text) = 0;
    virtual int CoverTimesPosition() = 0;
    virtual void SetCoverTimesPosition(int position) = 0;
    // Undo and ClearUndo of Edit2: the text from before the user's own last
    // edit comes back; a text the program set itself is never that text.
    virtual void UndoCoverTimesEdit() = 0;
    virtual void FocusCoverTimes() = 0;

    // ProgressBar1 (StepBy keeps the position within 0 and Max).
    virtual void SetProgressMax(int max) = 0;
    virtual int ProgressMax() = 0;
    virtual int ProgressPosition() = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void StepProgress(int delta) = 0;

    // StatusBar1 panel 0 and its automatic hints.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetAutoHint(bool on) = 0;

    // SpeedButton1: the stop picture (Image2) and "Stop wipe" while running,
    // the start picture (Image1) and "Start wipe" otherwise.
    virtual void ShowRunningButton(bool running) = 0;

    // Stores the cover times as "Wipetimes"; raises vz::Exception on failure.
    virtual void StoreCoverTimes(std::int32_t coverTimes) = 0;

    virtual int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // MessageBoxA with a check box below the text; checked in and out. A view
    // that has no such box shows the plain one and leaves checked alone.
    virtual int MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                                       const std::string& checkText, bool& checked)
    {
        static_cast<void>(checkText);
        static_cast<void>(checked);
        return MessageBoxA(text, caption, flags);
    }
    // The application's error box (full-stop rule applied by the view).
    virtual void ShowError(const std::string& message) = 0;

    // A run begins (after its questions) and ends (also one that an error
    // broke off), so that the view can gather and sum what it handled.
    // A line for the tooltip of the entry in progress, beside what the
    // engine tells of its files (a trash folder passed over).
    virtual void AddEntryNote(const std::string& line) { static_cast<void>(line); }
    virtual void RunBegins() {}
    virtual void RunEnded(bool stopped) { static_cast<void>(stopped); }
    // A fill of drive's free space ended, having written (it was not
    // refused and could start): what it covered and could not reach, for
    // the row's tooltip and the run report.
    virtual void FillMeasured(const std::string& drive, const FillReach& reach)
    {
        static_cast<void>(drive);
        static_cast<void>(reach);
    }
    // The files of the last run whose passes moved and whose old blocks no
    // fill has reached yet (none: the view keeps no such files).
    virtual const MovedFiles* MovedNotYetReached() { return nullptr; }
    // The user declined to fill their drives: they are forgotten.
    virtual void ForgetMoved() {}
    // Appends a "Free space of <drive>" row for folder; its row number.
    virtual int AddFreeSpaceEntry(const std::string& folder)
    {
        static_cast<void>(folder);
        return -1;
    }
    // The run that begins next goes on with the last one's report and sum:
    // the fills it makes tell the reach of that run's moved files.
    virtual void ContinueLastRun() {}
};

// The Start button and its companions: the run over the list, its
// questions, the stop, and the cover-times field's checks.
class WipeRun {
public:
    WipeRun(WipeRunView& view, EngineState& state, Shredder& shredder);

    // Starts a run, or while one is running asks whether to stop it.
    // May raise vz::Exception from the normalisation of the cover times
    // (before the run begins); the window's error report shows it.
    void SpeedButton1Click();

    // Where the storage warning looks for the entries' file systems and
    // drives (the real system unless a test says otherwise).
    void SetStorageInfo(StorageInfo storage) { storage_ = std::move(storage); }

    // What runs the list's free-space entries (none: they fail).
    void SetFreeSpaceWipe(FreeSpaceWipe* wipe) { freeSpace_ = wipe; }
    // Where the trash entry finds the user's trash folders (FindTrashFolders
    // of the real system unless a test says otherwise).
    void SetTrashFolders(std::function<std::vector<std::string>()> find)
    {
        trashFolders_ = [find = std::move(find)](std::vector<PassedOverTrash>*) { return find(); };
    }
    // The same, for a finder that also tells the trash folders it passed over.
    void SetTrashFolders(std::function<std::vector<std::string>(std::vector<PassedOverTrash>*)> find)
    {
        trashFolders_ = std::move(find);
    }

    // The context menu's Stop: sets StopRequested without a question.
    void Stop1Click();

    // Checks the text of Edit2 after every change.
    void Edit2Change();

private:
    void NormaliseCoverTimes();
    // The questions about what the entries are, each entry opened once for
    // all of them: one more question for each entry that is the home folder,
    // a system folder or a mount point, then one box that lists the entries
    // where overwriting may not reach old copies. False when the user does
    // not go on.
    bool EntriesConfirmed();
    bool BroadTargetConfirmed(const std::string& path, BroadTarget broad);
    // "Do not show this again" was not ticked before.
    static bool StorageWarningWanted();
    // The entries the storage box lists: the first few in full, the rest counted.
    struct StorageCaveats {
        static constexpr int kMaxListed = 10;
        int found = 0;
        std::string listed;
        void Add(const std::string& path, const std::string& why);
    };
    // False when the user cancels the run at the storage box.
    bool StorageWarningAccepted(const StorageCaveats& caveats);
    // One question for each free-space entry: its drive will be full for a
    // while; false when one of them is not answered Yes.
    bool FreeSpaceRunsAccepted();
    // A free-space or trash entry of the list: its status.
    std::string RunRemnant(const RemnantEntry& entry);
    // After a run in which files moved: one question offers to fill the free
    // space of their drives; Yes adds a row for each drive and runs those
    // rows at once, with no other question.
    void OfferToReachMoved();
    // Whether the last pass of each file is read back: the stored "Verify".
    static bool StoredVerify();
    void BeginRun();
    void ShredEntries();
    // Summary, button, "Wipetimes", then the run is over. A failure to store
    // comes back as its message instead of leaving the run half ended.
    std::optional<std::string> EndRun();
    // Ends a run that an error broke off: Wiping cleared, button and bar back.
    void AbandonRun() noexcept;

    WipeRunView& view_;
    EngineState& state_;
    Shredder& shredder_;
    StorageInfo storage_;
    FreeSpaceWipe* freeSpace_ = nullptr;
    std::function<std::vector<std::string>(std::vector<PassedOverTrash>*)> trashFolders_;
    // The entries as the questions before the run opened them, by caption:
    // the run shreds these very entries, each through the folder handle
    // opened then. Emptied when the run ends.
    std::map<std::string, ListedEntry> opened_;
};

} // namespace vz
