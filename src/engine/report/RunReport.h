// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The run report: every regular file a run handled, as JSON Lines, one
// object a line in the order the files were started, then one closing
// object for the run. The window's "Save run report..." and vzshred
// --report write the same text.
//
// A file's object: {"path": ..., "size": ..., "passes": ..., "outcome": ...,
// "overwrite": ..., "readBack": ..., "reason": ..., "otherNames": ...}, and
// "pathBytes" (the name's bytes in hexadecimal) when the name is not UTF-8
// (see JsonText.h); and, for a file whose passes moved once the free space of
// its drive was filled, "reach" ("reached", "partly reached", "not
// reached") and "unreachedBytes". "reason" is "" for a file proven in place and read back;
// for a file that failed, or that a stop left part way, it says why it was
// kept. vzshred adds an object for each path it could not shred that is no
// such file (a missing path, a folder), with "outcome": "failed" and its
// reason, and one with "outcome": "stopped" for each listed path a stop left
// untouched, so that every listed path has its object.
// A fill of the free space writes one object where it came in the run:
// {"freeSpace": <the drive>, "freeBytes": ..., "coveredBytes": ...,
// "unreachedBytes": ..., "heldBy": "none" | "reserve" | "quota" | "stop" |
// "file system"}.
// The closing object has no "path": {"start": ..., "end": ..., "program":
// "Vevi Zarivoz", "version": ..., "stopped": ..., "files": ..., "outcome":
// {counts by outcome}, "overwrite": {counts by verdict}, "readBack": {counts
// by read-back}, "summary": ...}.
//
// The lines are kept as text as the files come, so a run of many files costs
// a line of text each and nothing more; a reach comes to its file's line later.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/file/FileVerdict.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "engine/remnants/MovedReach.h"
#include "engine/report/VerdictTally.h"

namespace vz {

class RunReport {
public:
    using Clock = std::chrono::system_clock;

    // A new run: what the last one held is forgotten.
    void Begin(Clock::time_point start = Clock::now());
    // The record's line, a number AddReach takes.
    std::size_t Add(const FileRecord& record);
    // What a fill did for the old blocks of the file on that line.
    void AddReach(std::size_t line, const FileReach& reach);
    // One fill of the free space of drive.
    void AddFill(const std::string& drive, const FillReach& reach);
    // The run is over; from now on the report can be written.
    void End(bool stopped, Clock::time_point end = Clock::now());

    // A run has ended since the last Begin (or Clear).
    bool Ended() const { return ended_; }
    void Clear();

    const VerdictTally& Tally() const { return tally_; }
    // The file lines, then the closing object (only once the run has ended).
    std::string Text() const;

    // Writes Text() to path: atomically (a reader sees the old file or the
    // new one), and never through or over a link, nor over a folder. The
    // reason when it fails (the report is then not written), else nullopt.
    std::optional<std::string> Write(const std::string& path) const;

    // Whether a report may be written at path at all, asked before a run:
    // the reason when path is a link or a folder, or its folder does not
    // exist or cannot take a new name.
    static std::optional<std::string> Unwritable(const std::string& path);

private:
    std::string ClosingObject() const;

    std::vector<std::string> lines_;
    VerdictTally tally_;
    std::array<std::uint64_t, 4> outcomes_{};
    std::array<std::uint64_t, 9> overwrites_{};
    std::array<std::uint64_t, 3> readBacks_{};
    std::uint64_t files_ = 0;
    Clock::time_point start_{};
    Clock::time_point end_{};
    bool stopped_ = false;
    bool ended_ = false;
};

} // namespace vz
