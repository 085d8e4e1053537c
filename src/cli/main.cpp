// SPDX-License-Identifier: GPL-3.0-or-later
// vzshred: the command line of Vevi Zarivoz, on the same engine as the window.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Reporter.h"
#include "ShownText.h"
#include "ShredCommand.h"
#include "StopSignals.h"
#include "StoredCoverTimes.h"
#include "platform/FillPlace.h"
#include "platform/Paths.h"
#include "platform/Translate.h"
#include "platform/FolderHandles.h"
#include "engine/report/RunReport.h"

namespace {

void SayCannotWriteStdout() { std::fputs(vz::_("vzshred: cannot write to standard output\n").c_str(), stderr); }

int PrintToStdout(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        SayCannotWriteStdout();
        return vz::cli::kExitFailed;
    }
    return vz::cli::kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vz::cli;
    using vz::_;
    vz::StartTranslations(vz::CatalogFolder(vz::ExecutableFolder()));
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.commandLine) {
        std::fputs(vz::Format(_("vzshred: %1\nTry 'vzshred --help' for more information.\n"), {parsed.error}).c_str(),
                   stderr);
        return kExitUsage;
    }
    const CommandLine& commandLine = *parsed.commandLine;
    if (commandLine.help)
        return PrintToStdout(HelpText());
    if (commandLine.version)
        return PrintToStdout(VersionText());

    // A report that cannot be written there is known before anything is touched.
    if (commandLine.report) {
        if (const std::optional<std::string> why = vz::RunReport::Unwritable(*commandLine.report)) {
            std::fputs(vz::Format(_("vzshred: cannot write the run report to %1: %2\n"),
                                  {ShownName(*commandLine.report), *why})
                           .c_str(),
                       stderr);
            return kExitUsage;
        }
    }

    vz::RaiseOpenFileLimit();
    StopSignals::Install();
    // Named fill files that a killed free-space wipe left on a drive.
    vz::ClearLeftFillFolders();
    Reporter reporter(commandLine.verbosity, ::isatty(STDERR_FILENO) == 1);
    int passes = 3;
    if (commandLine.passes) {
        passes = *commandLine.passes;
        // Asked for, yet maybe not meant: said once, before anything goes.
        // Not with -q, like every other message that is no failure: this
        // one warns of data kept, never of data lost.
        if (passes == 0)
            reporter.Notice(_("warning: with 0 passes the files are only renamed and deleted; their content can be "
                              "recovered"));
    } else {
        const StoredCoverTimes stored = ReadStoredCoverTimes();
        if (stored.passes)
            passes = *stored.passes;
        else if (!stored.problem.empty())
            reporter.Notice(vz::Format(_("%1; 3 passes are used"), {stored.problem}));
    }
    const bool verify = commandLine.verify && ReadStoredVerify();
    const int status = ShredPaths(commandLine, passes, verify, reporter);
    // The -v lines were buffered: a full disk or a closed pipe shows only now.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        SayCannotWriteStdout();
        return status == kExitOk ? kExitFailed : status;
    }
    return status;
}
