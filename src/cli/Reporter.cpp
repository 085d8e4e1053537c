#include "Reporter.h"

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

std::string Speed(double bytesPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    return text;
}

std::string Mebibytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string Duration(double seconds)
{
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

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
    if (verbosity_ != Verbosity::Quiet)
        Write("vzshred: " + path + ": " + reason + "\n");
}

void Reporter::Notice(const std::string& text)
{
    if (verbosity_ != Verbosity::Quiet)
        Write("vzshred: " + text + "\n");
}

void Reporter::Done(const std::string& path)
{
    if (verbosity_ == Verbosity::Verbose)
        Write("vzshred: " + path + ": shredded\n");
}

void Reporter::BeginPath(const std::string& path)
{
    path_ = path;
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
        progress.inFolder ? FolderProgress(filesWiped - filesAtStart_, progress.entryWritten, seconds)
                          : FileProgress(progress.fileWritten, progress.fileSize, progress.passes, seconds);
    const std::size_t columns = static_cast<std::size_t>(TerminalColumns());
    const std::string head = "vzshred: ";
    // One column is kept free: a line that fills the last column wraps on
    // some terminals, and the next redraw would then leave lines behind.
    const std::size_t fixed = head.size() + 2 + tail.size() + 1;
    const std::size_t room = columns > fixed + 8 ? columns - fixed : 8;
    std::fputs(("\r" + head + Fitted(path_, room) + ": " + tail + "\033[K").c_str(), stderr);
    progressShown_ = true;
}

void Reporter::EndPath()
{
    ClearProgress();
    path_.clear();
}

std::string Reporter::FileProgress(std::uint64_t written, std::uint64_t fileSize, int passes, double seconds)
{
    const std::uint64_t total = fileSize * static_cast<std::uint64_t>(passes);
    if (written > total)
        written = total;
    const auto pass = fileSize == 0 ? passes
                                    : static_cast<int>(std::min<std::uint64_t>(written / fileSize + 1, passes));
    const double fraction = total == 0 ? 1.0 : static_cast<double>(written) / static_cast<double>(total);
    const double speed = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(fraction * 100.0));
    std::string text = "pass " + std::to_string(pass) + "/" + std::to_string(passes) + ", " + percent + ", " + Speed(speed);
    if (speed > 0)
        text += ", " + Duration(static_cast<double>(total - written) / speed) + " left";
    return text;
}

std::string Reporter::FolderProgress(std::int32_t files, std::uint64_t written, double seconds)
{
    const double speed = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    return std::to_string(files) + (files == 1 ? " file" : " files") + " shredded, " + Mebibytes(written) +
           " written, " + Speed(speed);
}

} // namespace vz::cli
