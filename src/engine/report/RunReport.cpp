// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/RunReport.h"

#include "engine/report/JsonText.h"
#include "engine/report/VerdictWords.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "platform/WholeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vz {

namespace {

std::int64_t Milliseconds(RunReport::Clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

// {"name": count, ...} for every value of an enumeration, in its order.
template <typename Enum, std::size_t N>
std::string Counts(const std::array<std::uint64_t, N>& counts)
{
    std::string object = "{";
    for (std::size_t i = 0; i < N; ++i)
        object += (i == 0 ? "" : ", ") + JsonString(Name(static_cast<Enum>(i))) + ": " + std::to_string(counts[i]);
    return object + "}";
}

// Whether the record's verdict gets its plain words when the engine gave
// none: not for a proven file (nothing to explain), nor for passes the engine
// did not follow (a file that failed before them says nothing of them).
bool Explained(const FileRecord& record)
{
    return !record.verdict.Proven() && Judged(record);
}

// A file kept says why it was kept; one gone says what its passes came to.
std::string ReasonFor(const FileRecord& record)
{
    if (!record.failure.empty())
        return record.failure;
    return Explained(record) ? ReasonOf(record.verdict) : record.verdict.reason;
}

} // namespace

void RunReport::Begin(Clock::time_point start)
{
    Clear();
    start_ = start;
}

void RunReport::Clear()
{
    *this = RunReport();
}

std::size_t RunReport::Add(const FileRecord& record)
{
    const FileVerdict& verdict = record.verdict;
    std::string line = "{\"path\": " + JsonString(record.path) + ", \"size\": " + std::to_string(record.size) +
                       ", \"passes\": " + std::to_string(record.passes) +
                       ", \"outcome\": " + JsonString(Name(record.outcome)) +
                       ", \"overwrite\": " + JsonString(Name(verdict.overwrite)) +
                       ", \"readBack\": " + JsonString(Name(verdict.readBack)) +
                       ", \"reason\": " + JsonString(ReasonFor(record)) +
                       ", \"otherNames\": " + std::to_string(record.otherNames);
    if (!IsUtf8(record.path))
        line += ", \"pathBytes\": " + JsonHex(record.path);
    lines_.push_back(std::move(line) + "}\n");
    tally_.Add(record);
    ++outcomes_[static_cast<std::size_t>(record.outcome)];
    ++overwrites_[static_cast<std::size_t>(verdict.overwrite)];
    ++readBacks_[static_cast<std::size_t>(verdict.readBack)];
    ++files_;
    return lines_.size() - 1;
}

void RunReport::AddReach(std::size_t line, const FileReach& reach)
{
    if (line >= lines_.size())
        return;
    std::string& text = lines_[line];
    // Before the closing "}\n" of the file's object.
    text.insert(text.size() - 2, ", \"reach\": " + JsonString(Name(reach.kind)) +
                                     ", \"unreachedBytes\": " + std::to_string(reach.unreachedBytes));
}

void RunReport::AddFill(const std::string& drive, const FillReach& reach)
{
    std::string line = "{\"freeSpace\": " + JsonString(drive) + ", \"freeBytes\": " + std::to_string(reach.freeBytes) +
                       ", \"coveredBytes\": " + std::to_string(reach.coveredBytes) +
                       ", \"unreachedBytes\": " + std::to_string(reach.unreachedBytes) +
                       ", \"heldBy\": " + JsonString(Name(reach.heldBy));
    if (!IsUtf8(drive))
        line += ", \"freeSpaceBytes\": " + JsonHex(drive);
    lines_.push_back(std::move(line) + "}\n");
}

void RunReport::End(bool stopped, Clock::time_point end)
{
    stopped_ = stopped;
    end_ = end;
    ended_ = true;
}

std::string RunReport::ClosingObject() const
{
    return "{\"start\": " + JsonTime(Milliseconds(start_)) + ", \"end\": " + JsonTime(Milliseconds(end_)) +
           ", \"program\": \"Vevi Zarivoz\", \"version\": " + JsonString(VZ_VERSION) +
           ", \"stopped\": " + (stopped_ ? "true" : "false") + ", \"files\": " + std::to_string(files_) +
           ", \"outcome\": " + Counts<FileRecord::Outcome>(outcomes_) +
           ", \"overwrite\": " + Counts<OverwriteVerdict>(overwrites_) +
           ", \"readBack\": " + Counts<ReadBackResult>(readBacks_) + ", \"summary\": " + JsonString(tally_.Sentence()) +
           "}\n";
}

std::string RunReport::Text() const
{
    std::string text;
    for (const std::string& line : lines_)
        text += line;
    return ended_ ? text + ClosingObject() : text;
}

std::optional<std::string> RunReport::Unwritable(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return "it is a symbolic link: a report is never written through or over one";
        if (S_ISDIR(st.st_mode))
            return "it is a folder";
        if (!S_ISREG(st.st_mode))
            return "it is not a regular file";
    } else if (errno != ENOENT) {
        return SystemErrorText(errno);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "its folder does not exist";
    // The report goes in beside the old one under a new name, then renamed:
    // the folder must take new names. Asked with the effective ids, which
    // also tells a read-only mount or an immutable folder for root.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "its folder cannot be written: " + SystemErrorText(errno);
    return std::nullopt;
}

std::optional<std::string> RunReport::Write(const std::string& path) const
{
    if (std::optional<std::string> why = Unwritable(path))
        return why;
    // It names every file the run destroyed: for its owner's eyes only.
    AtomicWriteOptions options;
    options.mode = 0600;
    const AtomicWriteResult result = WriteFileAtomically(path, Text(), options);
    if (!result.Ok())
        return SystemErrorText(result.error);
    return std::nullopt;
}

} // namespace vz
