// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShredCommand.h"

#include "CliHost.h"
#include "StopSignals.h"
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineState.h"
#include "engine/run/EntryCaveat.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "engine/remnants/MovedReach.h"
#include "words/FreeSpaceWords.h"
#include "engine/remnants/TrashFolders.h"
#include "words/TrashWords.h"
#include "engine/walk/ListedPath.h"
#include "engine/run/Shredder.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/StorageInfo.h"
#include "platform/Translate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

namespace vz::cli {

namespace {

// Each listed path, opened once before anything else: the warning below and
// the shred look at the very entries opened here, never at the path again.
std::vector<ListedEntry> OpenPaths(const std::vector<std::string>& paths)
{
    ListedOpener opener;
    std::vector<ListedEntry> entries;
    entries.reserve(paths.size());
    for (const std::string& path : paths)
        entries.push_back(opener.Open(path));
    return entries;
}

// Before anything goes, as the window's box before a run: each path where
// the passes may not reach every old copy, with the reason, judged on the
// entry opened once, as the window judges it. What the entry's file system
// and the file itself tell, not the drive's kind: on a laptop's SSD that
// would be a line on every run, which only -q could silence, and -q
// silences the failures too.
void TellStorageCaveats(const CommandLine& commandLine, const std::vector<ListedEntry>& entries, Reporter& reporter)
{
    const StorageInfo storage(std::string{});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ListedEntry& entry = entries[i];
        // A folder without -r is refused untouched: nothing of it is overwritten.
        if (entry.Found() && entry.info.kind == EntryKind::Directory && !commandLine.recursive)
            continue;
        if (const std::optional<std::string> why = OverwriteCaveatOf(entry, storage))
            reporter.PathNotice(commandLine.paths[i], *why);
    }
}

// The user's trash: every item of every trash folder, each a path of its own
// for the progress line and the messages, and a failure line for each trash
// folder passed over for safety.
bool ShredTrashItems(Shredder& shredder, int passes, EngineState& state, Reporter& reporter)
{
    std::vector<PassedOverTrash> passedOver;
    const std::vector<std::string> folders = FindTrashFolders({}, {}, &passedOver);
    for (const PassedOverTrash& folder : passedOver)
        reporter.Failure(folder.path, PassedOverTrashText(folder));
    const bool all = ShredTrash(
        folders,
        [&](int filesFd, const std::string& name, const std::string& item) {
            reporter.BeginPath(item);
            const bool ok = shredder.ShredEntryAt(filesFd, name, item, passes);
            reporter.EndPath();
            if (ok)
                reporter.Done(item);
            return ok;
        },
        [&] { return state.StopRequested; });
    return all && passedOver.empty();
}

bool WipeFreeSpace(FreeSpaceWipe& wipe, const std::string& folder, int passes, Verbosity verbosity,
                   Reporter& reporter, RunReport& report, FreeSpaceOutcome* result = nullptr)
{
    using Step = FreeSpaceOutcome::Step;
    reporter.BeginPath(folder);
    const FreeSpaceOutcome outcome = wipe.Run(folder, passes);
    reporter.EndPath();
    if (result)
        *result = outcome;
    // Every fill that wrote is measured, also one that was stopped.
    if (outcome.Measured())
        report.AddFill(DriveOf(folder), outcome.reach);
    if (outcome.step == Step::Stopped)
        return false;
    if (!outcome.Ok()) {
        reporter.Failure(folder, DescribeFreeSpaceFailure(outcome));
        return false;
    }
    reporter.Done(folder, _("free space wiped"));
    // What the fill could not reach is said with -v, and always when blocks
    // were left to root: the user can do something about those.
    if (verbosity == Verbosity::Verbose)
        reporter.Notice(folder + ": " + FillReachText(outcome.reach));
    if (verbosity == Verbosity::Verbose || outcome.space.ReservedForRoot() > 0)
        reporter.Notice(folder + ": " + FreeSpaceLimits(outcome));
    return true;
}

// --reach-moved: the free space of each drive where a file's passes moved is
// filled once, one pass, and each such file is told how far the fill reached
// its old blocks. A drive also given to --free-space is left to that fill.
void ReachMovedFiles(FreeSpaceWipe& wipe, CliHost& host, const EngineState& state, Verbosity verbosity,
                     Reporter& reporter, const std::set<std::uint64_t>& filledLater)
{
    for (const auto& [device, files] : host.Moved().Devices()) {
        if (state.StopRequested)
            break;
        if (filledLater.count(device) != 0)
            continue;
        const std::string folder = host.Moved().FolderOn(device);
        if (folder.empty()) {
            host.ReachedBy(device, nullptr);
            continue;
        }
        FreeSpaceOutcome outcome;
        WipeFreeSpace(wipe, folder, 1, verbosity, reporter, host.Report(), &outcome);
        host.ReachedBy(device, outcome.Measured() ? &outcome.reach : nullptr);
    }
}

// The report of the run, when one was asked for; false when it could not be
// written (the reporter has told why).
bool WriteReport(const CommandLine& commandLine, CliHost& host, bool stopped, Reporter& reporter)
{
    host.EndReport(stopped);
    if (!commandLine.report)
        return true;
    if (const std::optional<std::string> why = host.Report().Write(*commandLine.report)) {
        reporter.Failure(*commandLine.report, Format(_("the run report was not written: %1"), {*why}));
        return false;
    }
    return true;
}

} // namespace

int ShredPaths(const CommandLine& commandLine, int passes, bool verify, Reporter& reporter)
{
    EngineState state;
    ByteGenerator generator;
    CliHost host(state, passes, verify, reporter);
    if (commandLine.reachMoved)
        host.KeepMovedFiles();
    Shredder shredder(host, state, generator);
    shredder.SetVerify(verify);
    host.Report().Begin();

    std::vector<ListedEntry> entries = OpenPaths(commandLine.paths);
    if (commandLine.verbosity != Verbosity::Quiet)
        TellStorageCaveats(commandLine, entries, reporter);

    state.Wiping = true;
    state.StopRequested = false;
    state.WipedCount = 0;
    bool failed = false;
    std::size_t next = 0;
    for (; next < commandLine.paths.size(); ++next) {
        host.ProcessMessages();
        if (state.StopRequested)
            break;
        const std::string& path = commandLine.paths[next];
        // Its handle goes once its path is done.
        const ListedEntry entry = std::move(entries[next]);
        bool ok = false;
        // Decided afresh at the moment the path comes up, as the window's run
        // does, inside the folder opened before, and without following a
        // link: a link is removed like a file.
        const Result<ListedKind> kind = KindOfListedPath(path, LookedAtAgain(entry));
        if (kind && *kind == ListedKind::File) {
            reporter.BeginPath(path);
            ok = shredder.ShredFile(entry, path, passes);
        } else if (kind && *kind == ListedKind::Folder) {
            // A folder that is refused whatever it holds ("/", "..") is handed
            // to the engine, which refuses it untouched and says why: -r
            // would not help.
            if (!commandLine.recursive && !IsRefusedFolderPath(path)) {
                host.ListedPathFailed(path, _("is a folder; -r shreds folders"));
                failed = true;
                continue;
            }
            reporter.BeginPath(path);
            ok = shredder.ShredFolder(entry, path);
        } else {
            host.ListedPathFailed(path, SystemErrorText(kind.Errno()));
            failed = true;
            continue;
        }
        reporter.EndPath();
        if (ok) {
            reporter.Done(path);
        } else if (state.StopRequested) {
            break;  // this path is left, and every one after it
        } else {
            failed = true;
        }
    }
    if (commandLine.trash && !state.StopRequested) {
        host.ProcessMessages();
        if (!state.StopRequested && !ShredTrashItems(shredder, passes, state, reporter) && !state.StopRequested)
            failed = true;
    }
    // One pass unless asked for more: on today's disks one overwrite leaves
    // nothing that reading the disk brings back, and a fill is long.
    const int fillPasses = std::max(1, commandLine.passes.value_or(1));
    FreeSpaceWipe wipe(host, state, generator);
    // A fill that fails is a failure of its own; a file not reached counts
    // against --require-in-place only, as its verdict would have.
    std::set<std::uint64_t> listedDrives;
    for (const std::string& folder : commandLine.freeSpace) {
        if (const std::optional<std::uint64_t> device = DeviceOfFolder(folder))
            listedDrives.insert(*device);
    }
    if (commandLine.reachMoved && !state.StopRequested) {
        host.ProcessMessages();
        if (!state.StopRequested)
            ReachMovedFiles(wipe, host, state, commandLine.verbosity, reporter, listedDrives);
    }
    std::size_t nextFill = 0;
    for (; nextFill < commandLine.freeSpace.size() && !state.StopRequested; ++nextFill) {
        host.ProcessMessages();
        if (state.StopRequested)
            break;
        const std::string& folder = commandLine.freeSpace[nextFill];
        FreeSpaceOutcome outcome;
        const bool ok = WipeFreeSpace(wipe, folder, fillPasses, commandLine.verbosity, reporter, host.Report(),
                                      &outcome);
        if (!ok && !state.StopRequested)
            failed = true;
        if (const std::optional<std::uint64_t> device = DeviceOfFolder(folder))
            host.ReachedBy(*device, outcome.Measured() ? &outcome.reach : nullptr);
    }
    // Moved files whose drive's fill never came (it could not be looked at).
    if (!state.StopRequested) {
        for (const auto& [device, files] : host.Moved().Devices())
            host.ReachedBy(device, nullptr);
    }
    state.Wiping = false;
    // A signal that came after the last path was done still ends the program
    // as stopped, which is what the one who sent it waits for; nothing is left.
    if (StopSignals::Received() != 0)
        state.StopRequested = true;

    if (state.StopRequested) {
        for (std::size_t left = next; left < commandLine.paths.size(); ++left)
            host.ListedPathLeft(commandLine.paths[left]);
    }
    const bool reportWritten = WriteReport(commandLine, host, state.StopRequested, reporter);
    if (state.StopRequested) {
        const auto wiped = static_cast<unsigned long>(std::max<std::int64_t>(state.WipedCount, 0));
        // English says "files" whatever the count; other languages take their plural forms.
        reporter.Notice(Format(P_("stopped by %1; %2 files were wiped", "stopped by %1; %2 files were wiped", wiped),
                               {_(StopSignals::Name(StopSignals::Received())), std::to_string(state.WipedCount)}));
        for (; next < commandLine.paths.size(); ++next) {
            // A file left part way has had its line; "not shredded" is for
            // the paths the stop left untouched.
            if (commandLine.paths[next] != host.StoppedPartWay())
                reporter.Failure(commandLine.paths[next], _("not shredded (stopped)"));
        }
        for (; nextFill < commandLine.freeSpace.size(); ++nextFill)
            reporter.Failure(commandLine.freeSpace[nextFill], _("free space not wiped (stopped)"));
        return kExitStopped;
    }
    const bool notInPlace = commandLine.requireInPlace && host.NotInPlaceSeen();
    return failed || reporter.FailureSeen() || !reportWritten || notInPlace ? kExitFailed : kExitOk;
}

} // namespace vz::cli
