// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShredCommand.h"

#include "CliHost.h"
#include "StopSignals.h"
#include "engine/ByteGenerator.h"
#include "engine/EngineState.h"
#include "engine/ListedPath.h"
#include "engine/Shredder.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <sys/stat.h>

#include <cerrno>

namespace vz::cli {

namespace {

// The report of the run, when one was asked for; false when it could not be
// written (the reporter has told why).
bool WriteReport(const CommandLine& commandLine, RunReport& report, bool stopped, Reporter& reporter)
{
    report.End(stopped);
    if (!commandLine.report)
        return true;
    if (const std::optional<std::string> why = report.Write(*commandLine.report)) {
        reporter.Failure(*commandLine.report, "the run report was not written: " + *why);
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
    Shredder shredder(host, state, generator);
    shredder.SetVerify(verify);
    host.Report().Begin();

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
        bool ok = false;
        // Decided afresh at the moment the path comes up, as the window's run
        // does, and without following a link: a link is removed like a file.
        if (FileExists(path)) {
            reporter.BeginPath(path);
            ok = shredder.ShredFile(path, passes);
        } else if (DirectoryExists(path)) {
            // A folder that is refused whatever it holds ("/", "..") is handed
            // to the engine, which refuses it untouched and says why: -r
            // would not help.
            if (!commandLine.recursive && !IsRefusedFolderPath(path)) {
                reporter.Failure(path, "is a folder; -r shreds folders");
                failed = true;
                continue;
            }
            reporter.BeginPath(path);
            ok = shredder.ShredFolder(path);
        } else {
            struct stat st {};
            const int error = ::lstat(path.c_str(), &st) == 0 ? ENOENT : errno;
            reporter.Failure(path, SystemErrorText(error));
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
    state.Wiping = false;
    // A signal that came after the last path was done still ends the program
    // as stopped, which is what the one who sent it waits for; nothing is left.
    if (StopSignals::Received() != 0)
        state.StopRequested = true;

    const bool reportWritten = WriteReport(commandLine, host.Report(), state.StopRequested, reporter);
    if (state.StopRequested) {
        reporter.Notice(std::string("stopped by ") + StopSignals::Name(StopSignals::Received()) + "; " +
                        std::to_string(state.WipedCount) + " files were wiped");
        for (; next < commandLine.paths.size(); ++next) {
            // A file left part way has had its line; "not shredded" is for
            // the paths the stop left untouched.
            if (commandLine.paths[next] != host.StoppedPartWay())
                reporter.Failure(commandLine.paths[next], "not shredded (stopped)");
        }
        return kExitStopped;
    }
    const bool notInPlace = commandLine.requireInPlace && host.NotInPlaceSeen();
    return failed || reporter.FailureSeen() || !reportWritten || notInPlace ? kExitFailed : kExitOk;
}

} // namespace vz::cli
