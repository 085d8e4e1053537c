// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reporter.h"

#include "ShownText.h"
#include "words/ProgressText.h"
#include "engine/report/VerdictWords.h"
#include "platform/Translate.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vz::cli {

namespace {

// A progress line appears only once a path has run this long: small files
// come and go without any flicker.
constexpr auto kProgressDelay = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

int TerminalColumns()
{
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

// The path shortened from its start so that the line fits the terminal:
// the end of a path says most about it.
std::string Fitted(const std::string& path, std::size_t room)
{
    if (path.size() <= room)
        return path;
    if (room <= 3)
        return "...";
    return "..." + path.substr(path.size() - (room - 3));
}

} // namespace

Reporter::Reporter(Verbosity verbosity, bool progressOnTerminal)
    : verbosity_(verbosity), progress_(progressOnTerminal && verbosity == Verbosity::Verbose)
{
}

void Reporter::Write(const std::string& line)
{
    ClearProgress();
    // What -v put on stdout comes first, also when both go to one file.
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
}

void Reporter::ClearProgress()
{
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
        progressShown_ = false;
    }
}

void Reporter::Failure(const std::string& path, const std::string& reason)
{
    failureSeen_ = true;
    if (verbosity_ != Verbosity::Quiet)
        Write("vzshred: " + ShownName(path) + ": " + ShownText(reason) + "\n");
}

void Reporter::Notice(const std::string& text)
{
    if (verbosity_ != Verbosity::Quiet)
        Write("vzshred: " + ShownText(text) + "\n");
}

void Reporter::PathNotice(const std::string& path, const std::string& text)
{
    if (verbosity_ != Verbosity::Quiet)
        Write("vzshred: " + ShownName(path) + ": " + ShownText(text) + "\n");
}

void Reporter::Done(const std::string& path) { Done(path, _("shredded")); }

void Reporter::Done(const std::string& path, const std::string& what)
{
    if (verbosity_ != Verbosity::Verbose)
        return;
    const bool oneFile = tally_.Files() == 1 && lastFile_.path == path;
    // Only its name went: its line on stderr said so, and it is not "shredded".
    if (oneFile && lastFile_.outcome == FileRecord::Outcome::Kept)
        return;
    std::string proof;
    if (oneFile)
        proof = " (" + VerdictName(lastFile_.verdict) + ")";
    else if (tally_.Files() > 0)
        proof = " (" + tally_.ShownSentence() + ")";
    ClearProgress();
    std::fputs(("vzshred: " + ShownName(path) + ": " + what + proof + "\n").c_str(), stdout);
}

void Reporter::File(const FileRecord& record, bool verify)
{
    tally_.Add(record);
    lastFile_ = record;
    // No pass at all was warned of once, before the run.
    if (verbosity_ != Verbosity::Quiet && WorthTelling(record, verify) &&
        record.verdict.overwrite != OverwriteVerdict::None)
        Write("vzshred: " + ShownName(record.path) + ": " +
              Format(_("shredded, but %1"), {ShownText(_(ReasonOf(record.verdict).c_str()))}) + "\n");
}

void Reporter::BeginPath(const std::string& path)
{
    tally_ = VerdictTally();
    lastFile_ = FileRecord();
    path_ = ShownName(path);
    filesAtStartKnown_ = false;
    start_ = std::chrono::steady_clock::now();
    lastDraw_ = start_;
}

void Reporter::Progress(const ShredProgress& progress, std::int32_t filesWiped)
{
    if (!filesAtStartKnown_) {
        filesAtStart_ = filesWiped;
        filesAtStartKnown_ = true;
    }
    if (!progress_ || path_.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < kProgressDelay || now - lastDraw_ < kRedrawInterval)
        return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string tail =
        progress.inFolder ? FolderLineProgress(filesWiped - filesAtStart_, progress.entryWritten, seconds)
                          : FileLineProgress(progress.fileWritten, progress.fileSize, progress.passes, seconds);
    const std::size_t columns = static_cast<std::size_t>(TerminalColumns());
    const std::string head = "vzshred: ";
    // One column is kept free: a line that fills the last column wraps on
    // some terminals, and the next redraw would then leave lines behind.
    const std::size_t fixed = head.size() + 2 + tail.size() + 1;
    const std::size_t room = columns > fixed + 8 ? columns - fixed : 8;
    std::fflush(stdout);
    std::fputs(("\r" + head + Fitted(path_, room) + ": " + tail + "\033[K").c_str(), stderr);
    progressShown_ = true;
}

void Reporter::EndPath()
{
    ClearProgress();
    path_.clear();
}

} // namespace vz::cli
