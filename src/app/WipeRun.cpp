// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WipeRun.h"

#include "words/FreeSpaceWords.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/run/EntryCaveat.h"
#include "engine/walk/ListedPath.h"
#include "words/ProgressText.h"
#include "engine/remnants/TrashFolders.h"
#include "words/TrashWords.h"

#include "platform/BroadTarget.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/RemnantEntry.h"
#include "platform/SettingsKey.h"
#include "platform/Text.h"
#include "platform/Translate.h"

namespace vz {

namespace {

constexpr unsigned kStopQuestionFlags = MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO;            // 0x2024
constexpr unsigned kInformationFlags = MB_TASKMODAL | MB_ICONINFORMATION;                    // 0x2040
constexpr unsigned kConfirmationFlags = MB_TASKMODAL | MB_ICONQUESTION | MB_OKCANCEL | MB_DEFBUTTON2;  // 0x2121
constexpr unsigned kWarningFlags = MB_TASKMODAL | MB_ICONWARNING;                            // 0x2030
constexpr unsigned kBroadTargetFlags = MB_TASKMODAL | MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2;  // 0x2134
constexpr unsigned kStorageWarningFlags = MB_TASKMODAL | MB_ICONINFORMATION | MB_OKCANCEL;  // 0x2041

constexpr int kMaxCoverTimes = 100;

// The run's files in flight held at their next step for as long as it lives.
class HeldRun {
public:
    HeldRun(Shredder& shredder, FreeSpaceWipe* freeSpace) : shredder_(shredder), freeSpace_(freeSpace)
    {
        shredder_.Pause();
        if (freeSpace_ != nullptr)
            freeSpace_->Pause();
    }
    ~HeldRun()
    {
        shredder_.Resume();
        if (freeSpace_ != nullptr)
            freeSpace_->Resume();
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

private:
    Shredder& shredder_;
    FreeSpaceWipe* freeSpace_;
};

} // namespace

WipeRun::WipeRun(WipeRunView& view, EngineState& state, Shredder& shredder)
    : view_(view), state_(state), shredder_(shredder)
{
}

void WipeRun::SpeedButton1Click()
{
    if (state_.Wiping) {
        // This click was dispatched from a pump inside the running wipe,
        // which waits for the answer: so do the files it has in flight.
        const HeldRun held(shredder_, freeSpace_);
        if (view_.MessageBoxA(_("Do you want to stop?"), _("Stop Confirmation"), kStopQuestionFlags) == IDYES) {
            state_.StopRequested = true;
            // Before they are let go, so that none writes another byte.
            shredder_.Stop();
            if (freeSpace_ != nullptr)
                freeSpace_->Stop();
        }
        return;
    }

    if (view_.EntryCount() <= 0) {
        view_.MessageBoxA(_("You have not add files or folder."), _("Information"), kInformationFlags);
        view_.SetProgressPosition(0);
        return;
    }

    // Only an explicit OK goes on: the files are destroyed for good, so a box
    // closed any other way counts as Cancel.
    if (view_.ConfirmationWanted()
        && view_.MessageBoxA(_("You will wipe files and can not be recovered, continue?"), _("Confirmation"),
                             kConfirmationFlags)
               != IDOK)
        return;

    // A text that cannot be converted raises here, before anything of the run
    // has changed; the window's error report shows it.
    NormaliseCoverTimes();

    // Asked whatever the confirmation setting says: with no pass the content
    // stays on the disk and only the names go.
    if (view_.CoverTimesPosition() == 0
        && view_.MessageBoxA(_("Cover times is 0, files can be recovered, continue?"), _("Confirmation"),
                             kConfirmationFlags)
               != IDOK)
        return;

    // Beside the questions above, never instead of them: a wipe of a whole
    // home, system folder or file system is asked about even when the user
    // switched the confirmation off.
    if (!EntriesConfirmed() || !FreeSpaceRunsAccepted()) {
        opened_.clear();
        return;
    }

    std::optional<std::string> storeError;
    try {
        BeginRun();
        ShredEntries();
        storeError = EndRun();
    } catch (...) {
        // Whatever went wrong in the middle, the window must not stay stuck in
        // a run, where Start only asks to stop, closing is refused and the
        // list is locked. The error itself goes on to the window's error report.
        AbandonRun();
        throw;
    }

    // The run is over by now, so the error box cannot find the window in a run.
    if (storeError) {
        view_.ShowError(*storeError);
        return;
    }
    OfferToReachMoved();
}

void WipeRun::OfferToReachMoved()
{
    const MovedFiles* moved = view_.MovedNotYetReached();
    if (moved == nullptr || moved->Empty() || freeSpace_ == nullptr || state_.StopRequested)
        return;
    std::vector<std::string> folders;
    std::string text;
    std::string drives;
    double longest = 0;
    for (const auto& [device, files] : moved->Devices()) {
        const std::string folder = moved->FolderOn(device);
        if (folder.empty())
            continue;
        int error = 0;
        const UniqueFd handle = OpenFolderPath(folder, &error);
        // A copy-on-write file system counts the blocks of the files just
        // removed as free only once it has committed: the estimate is of
        // the free space the fill will meet.
        if (handle.IsOpen())
            ::syncfs(handle.Get());
        FillSpace space;
        // A drive whose free space cannot be wiped is not offered.
        if (LookAtFreeSpace(folder, space) != 0 || space.memoryBacked)
            continue;
        const std::optional<bool> rotational =
            handle.IsOpen() ? storage_.PlaceOf(handle.Get()).rotational : std::nullopt;
        longest = std::max(longest, EstimatedFillSeconds(space, rotational));
        const std::string drive = DriveOf(folder);
        text += (text.empty() ? "" : "\n") +
                Format(P_("%1 file on %2 was moved by the file system: its old bytes may remain in its free space.",
                          "%1 files on %2 were moved by the file system: their old bytes may remain in its free space.",
                          static_cast<unsigned long>(files)),
                       {std::to_string(files), drive});
        drives += (drives.empty() ? "" : ", ") + drive;
        folders.push_back(folder);
    }
    if (folders.empty())
        return;
    text += (folders.size() == 1 ? " " : "\n\n") +
            Format(P_("Wipe the free space of %1 now? The drive will be full for about %2.",
                      "Wipe the free space of %1 now? Each drive will be full for about %2.",
                      static_cast<unsigned long>(folders.size())),
                   {drives, FormatDuration(longest)});
    if (view_.MessageBoxA(text, _("Confirmation"), kBroadTargetFlags) != IDYES) {
        view_.ForgetMoved();
        return;
    }
    std::vector<int> rows;
    for (const std::string& folder : folders)
        rows.push_back(view_.AddFreeSpaceEntry(folder));
    const std::int32_t wiped = state_.WipedCount;
    std::optional<std::string> storeError;
    try {
        view_.ContinueLastRun();
        BeginRun();
        // The count of the run it goes on with stays in the status bar.
        state_.WipedCount = wiped;
        view_.SetProgressMax(static_cast<int>(rows.size()));
        for (const int row : rows) {
            view_.StepProgress(1);
            if (state_.StopRequested)
                break;
            if (const std::optional<RemnantEntry> entry = ParseRemnantCaption(view_.EntryCaption(row)))
                view_.SetEntryStatus(row, RunRemnant(*entry));
        }
        storeError = EndRun();
    } catch (...) {
        AbandonRun();
        throw;
    }
    if (storeError)
        view_.ShowError(*storeError);
}

void WipeRun::Stop1Click()
{
    state_.StopRequested = true;
}

void WipeRun::Edit2Change()
{
    if (view_.CoverTimesText().empty())
        return;

    try {
        // Each text set here fires this handler again, nested, on the new text.
        view_.SetCoverTimesText(Trim(view_.CoverTimesText()));
        const std::int32_t value = StrToInt(view_.CoverTimesText());
        if (value > kMaxCoverTimes) {
            view_.SetCoverTimesText(IntToStr(kMaxCoverTimes));
            view_.MessageBoxA(_("Should not more than 100."), _("Information"), kWarningFlags);
        } else if (value < 0) {
            view_.SetCoverTimesText("1");
        }
    } catch (...) {
        view_.MessageBoxA(_("Please input a number!"), _("Error"), kWarningFlags);
        view_.UndoCoverTimesEdit();
        view_.FocusCoverTimes();
    }
}

void WipeRun::NormaliseCoverTimes()
{
    const std::string text = view_.CoverTimesText();
    if (text.size() >= 2 && text.compare(0, 2, "00") == 0) {
        view_.SetCoverTimesText(text.size() > 2 ? text.substr(2) : std::string("0"));
    } else if (!text.empty() && text[0] == '0') {
        if (text.size() > 1)
            view_.SetCoverTimesText(text.substr(1));
    } else {
        return;
    }
    view_.SetCoverTimesPosition(StrToInt(view_.CoverTimesText()));
}

bool WipeRun::EntriesConfirmed()
{
    const bool warn = StorageWarningWanted();
    // The entries asked about are told to the shredder by what they are, not
    // by their path: should a path lead elsewhere by the time it is wiped,
    // what it leads to then is wiped only if it needs no question either.
    std::vector<EntryInfo> confirmed;
    StorageCaveats caveats;
    ListedOpener opener;
    opened_.clear();
    for (int row = 0; row < view_.EntryCount(); ++row) {
        const std::string path = view_.EntryCaption(row);
        // The free space of a drive and the trash name no path to open here.
        if (ParseRemnantCaption(path))
            continue;
        // Opened once: the question, the storage facts and the run are about
        // the very entry found here, never a second look at the path.
        const ListedEntry& entry = opened_.insert_or_assign(path, opener.Open(path)).first->second;
        if (!entry.Found())
            continue;
        const BroadTarget broad = BroadTargetAt(entry.Parent(), entry.name, entry.info);
        if (broad != BroadTarget::None) {
            if (!BroadTargetConfirmed(path, broad))
                return false;
            confirmed.push_back(entry.info);
        }
        if (warn) {
            if (const std::optional<std::string> why = OverwriteCaveatOf(entry, storage_))
                caveats.Add(path, *why);
        }
    }
    shredder_.GuardBroadTargets(std::move(confirmed));
    return caveats.found == 0 || StorageWarningAccepted(caveats);
}

bool WipeRun::StoredVerify()
{
    // Only a stored 0 turns the read-back off: a value that cannot be read
    // keeps it on.
    try {
        TRegistry registry;
        registry.OpenKey(kSettingsKeyFromRoot, true);
        return !registry.ValueExists(kVerifyValue) || registry.ReadBool(kVerifyValue);
    } catch (const Exception&) {
        return true;
    }
}

bool WipeRun::BroadTargetConfirmed(const std::string& path, BroadTarget broad)
{
    std::string question;
    switch (broad) {
    case BroadTarget::None: return true;
    case BroadTarget::Home:
        question = _("\"%1\" is your home folder. Wiping it destroys all of your own files and settings, and "
                     "nothing of it can be recovered.\n\nWipe it all the same?");
        break;
    case BroadTarget::SystemFolder:
        question = _("\"%1\" is a system folder. Wiping it destroys files that the system needs to run, and "
                     "nothing of it can be recovered.\n\nWipe it all the same?");
        break;
    case BroadTarget::MountPoint:
        question = _("\"%1\" is a mount point: a whole disk, partition or share is mounted there. Wiping it "
                     "destroys everything on it, and nothing of it can be recovered.\n\nWipe it all the same?");
        break;
    }
    // Default No: Enter must not wipe a whole system.
    return view_.MessageBoxA(Format(question, {path}), _("Confirmation"), kBroadTargetFlags) == IDYES;
}

bool WipeRun::StorageWarningWanted()
{
    // A value that cannot be read keeps the warning on: saying too much is
    // the safe side.
    try {
        TRegistry registry;
        registry.OpenKey(kSettingsKeyFromRoot, true);
        if (registry.ValueExists(kStorageWarningValue) && !registry.ReadBool(kStorageWarningValue))
            return false;
    } catch (const Exception&) {
    }
    return true;
}

void WipeRun::StorageCaveats::Add(const std::string& path, const std::string& why)
{
    if (++found <= kMaxListed)
        listed += path + "\n    " + why + "\n\n";
}

bool WipeRun::StorageWarningAccepted(const StorageCaveats& caveats)
{
    std::string listed = caveats.listed;
    if (caveats.found > StorageCaveats::kMaxListed)
        listed += Format(_("... and %1 more."), {IntToStr(caveats.found - StorageCaveats::kMaxListed)}) + "\n\n";

    bool doNotShowAgain = false;
    const int answer = view_.MessageBoxWithCheckBox(
        Format(_("Overwriting may not reach every old copy of these entries:\n\n%1They will still be overwritten and "
                 "removed, but copies of their old content can stay on the disk. Only encrypting the whole disk from "
                 "the start, or the drive's own secure erase, removes such copies for sure.\n\nWipe them all the "
                 "same?"),
               {listed}),
        _("Information"), kStorageWarningFlags, _("Do not show this again"), doNotShowAgain);

    // The tick counts whichever button ends the box.
    if (doNotShowAgain) {
        try {
            TRegistry registry;
            registry.Access = KEY_ALL_ACCESS;
            registry.OpenKey(kSettingsKeyFromRoot, true);
            registry.WriteBool(kStorageWarningValue, false);
        } catch (const Exception& error) {
            view_.ShowError(error.what());
        }
    }
    return answer == IDOK;
}

bool WipeRun::FreeSpaceRunsAccepted()
{
    for (int row = 0; row < view_.EntryCount(); ++row) {
        const std::optional<RemnantEntry> entry = ParseRemnantCaption(view_.EntryCaption(row));
        if (!entry || entry->kind != RemnantEntry::Kind::FreeSpace)
            continue;
        // A drive that cannot be looked at, or one that is refused, fails
        // at its turn with the reason; there is nothing to ask about.
        FillSpace space;
        if (LookAtFreeSpace(entry->folder, space) != 0 || space.memoryBacked)
            continue;
        int error = 0;
        const UniqueFd folder = OpenFolderPath(entry->folder, &error);
        const double seconds =
            EstimatedFillSeconds(space, folder.IsOpen() ? storage_.PlaceOf(folder.Get()).rotational : std::nullopt);
        const std::string free = FormatBytes(static_cast<double>(space.Reachable()));
        // Default No, and asked even with the confirmation switched off: a
        // full drive can make other programs lose what they were writing.
        const std::string question =
            space.fileSystem.empty()
                ? Format(_("The drive of \"%1\" (%2 free) will be full for about %3 while its free space is wiped. "
                           "Other programs may fail to write to it meanwhile.\n\nWipe its free space now?"),
                         {DriveOf(entry->folder), free, FormatDuration(seconds)})
                : Format(_("The drive of \"%1\" (%2, %3 free) will be full for about %4 while its free space is "
                           "wiped. Other programs may fail to write to it meanwhile.\n\nWipe its free space now?"),
                         {DriveOf(entry->folder), space.fileSystem, free, FormatDuration(seconds)});
        if (view_.MessageBoxA(question, _("Confirmation"), kBroadTargetFlags) != IDYES)
            return false;
    }
    return true;
}

std::string WipeRun::RunRemnant(const RemnantEntry& entry)
{
    if (entry.kind == RemnantEntry::Kind::Trash) {
        std::vector<PassedOverTrash> passedOver;
        const std::vector<std::string> folders =
            trashFolders_ ? trashFolders_(&passedOver) : FindTrashFolders({}, {}, &passedOver);
        // Said first: the row's tooltip tells why the trash was not all shredded.
        for (const PassedOverTrash& folder : passedOver)
            view_.AddEntryNote(folder.path + ": " + PassedOverTrashText(folder));
        const bool ok = ShredTrash(folders, shredder_, view_.CoverTimesPosition(), state_) && passedOver.empty();
        return ok ? _("Deleted") : state_.StopRequested ? _("Stopped") : _("Failed");
    }
    if (freeSpace_ == nullptr)
        return _("Failed");
    // One fill: what it overwrites is no file's content, and one pass of
    // generated bytes leaves nothing that reading the disk brings back.
    const FreeSpaceOutcome outcome = freeSpace_->Run(entry.folder, 1);
    if (outcome.Measured())
        view_.FillMeasured(DriveOf(entry.folder), outcome.reach);
    if (outcome.Ok())
        return _("Wiped");
    if (outcome.step == FreeSpaceOutcome::Step::Stopped || state_.StopRequested)
        return _("Stopped");
    view_.MessageBoxA(Format(_("The free space of %1 cannot be wiped: %2."),
                             {entry.folder, DescribeFreeSpaceFailure(outcome)}),
                      _("Information"), kInformationFlags);
    return _("Failed");
}

void WipeRun::BeginRun()
{
    view_.SetProgressMax(view_.EntryCount());
    state_.StopRequested = false;
    state_.Wiping = true;
    state_.WipedCount = 0;
    // Never switched on again: from now on the status bar keeps the engine's texts.
    view_.SetAutoHint(false);
    view_.ShowRunningButton(true);
    shredder_.SetVerify(StoredVerify());
    view_.RunBegins();
}

void WipeRun::ShredEntries()
{
    // The list cannot change while Wiping is set, but the count is read anew
    // for every row all the same, so a row number is never out of range.
    for (int row = 0; row < view_.EntryCount(); ++row) {
        view_.StepProgress(1);
        if (state_.StopRequested)
            break;
        // The last row is handled with an empty bar.
        if (view_.ProgressPosition() >= view_.ProgressMax())
            view_.SetProgressPosition(0);

        const std::string path = view_.EntryCaption(row);
        if (const std::optional<RemnantEntry> remnant = ParseRemnantCaption(path)) {
            view_.SetEntryStatus(row, RunRemnant(*remnant));
            continue;
        }
        // Opened before the run, as the questions saw it; a row added since
        // is opened now. Its handle goes once the row is done.
        const auto found = opened_.find(path);
        const ListedEntry entry = found != opened_.end() ? std::move(found->second) : ListedOpener().Open(path);
        if (found != opened_.end())
            opened_.erase(found);
        const Result<ListedKind> kind = KindOfListedPath(path, LookedAtAgain(entry));
        bool ok = false;
        if (kind && *kind == ListedKind::File) {
            // Read at this moment: a change made during the run applies to
            // every file started after it.
            ok = shredder_.ShredFile(entry, path, view_.CoverTimesPosition());
        } else if (kind && *kind == ListedKind::Folder) {
            ok = shredder_.ShredFolder(entry, path);
        } else {
            // Gone since it was added: passed over, its kind text stays.
            continue;
        }

        view_.SetEntryStatus(row, ok ? _("Deleted") : state_.StopRequested ? _("Stopped") : _("Failed"));
    }
}

std::optional<std::string> WipeRun::EndRun()
{
    const std::string count = IntToStr(state_.WipedCount);
    // English says "files" whatever the count; other languages take their plural forms.
    const auto wiped = static_cast<unsigned long>(std::max<std::int64_t>(state_.WipedCount, 0));
    view_.SetStatusText(Format(state_.StopRequested
                                   ? P_("%1 files were wiped. Stopped by user.", "%1 files were wiped. Stopped by user.",
                                        wiped)
                                   : P_("%1 files were wiped.", "%1 files were wiped.", wiped),
                               {count}));
    view_.ShowRunningButton(false);
    view_.RunEnded(state_.StopRequested);

    // A store that cannot be written must not keep the run alive: finish it
    // first and report the error once the window is idle again.
    std::optional<std::string> storeError;
    try {
        view_.StoreCoverTimes(static_cast<std::int32_t>(view_.CoverTimesPosition()));
    } catch (const Exception& error) {
        storeError = error.what();
    }

    state_.Wiping = false;
    opened_.clear();
    view_.SetProgressPosition(0);
    return storeError;
}

void WipeRun::AbandonRun() noexcept
{
    state_.Wiping = false;
    opened_.clear();
    // Each step on its own: one failing must not keep the others from running.
    try {
        view_.ShowRunningButton(false);
    } catch (...) {
    }
    try {
        view_.SetProgressPosition(0);
    } catch (...) {
    }
    try {
        view_.RunEnded(state_.StopRequested);
    } catch (...) {
    }
}

} // namespace vz
