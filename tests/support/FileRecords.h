// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File records as the engine tells them to its host, for the tests that feed
// them to the window, to vzshred or to the run report; and the lines of a
// report.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/FileVerdict.h"

namespace vz::test {

inline FileRecord Record(std::string path, FileRecord::Outcome outcome, OverwriteVerdict overwrite,
                         ReadBackResult readBack, std::string reason = {}, int passes = 3)
{
    FileRecord record;
    record.path = std::move(path);
    record.size = 4096;
    record.passes = passes;
    record.outcome = outcome;
    record.verdict = {overwrite, readBack, std::move(reason)};
    return record;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace vz::test
