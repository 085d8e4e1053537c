// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What vzshred is asked to do, read from its arguments before anything is
// touched: a usage error comes back as a value and the caller exits with 2.

#include <optional>
#include <string>
#include <vector>

namespace vz::cli {

constexpr int kMaxPasses = 100;

enum class Verbosity { Quiet, Normal, Verbose };

struct CommandLine {
    std::optional<int> passes;  // -n; unset: the stored cover times, else 3
    bool recursive = false;     // -r
    Verbosity verbosity = Verbosity::Normal;
    bool verify = true;         // --no-verify turns the read-back off
    bool requireInPlace = false;  // --require-in-place
    std::optional<std::string> report;  // --report=FILE
    bool help = false;
    bool version = false;
    std::vector<std::string> paths;
    bool trash = false;                  // --trash: the user's trash, after the paths
    std::vector<std::string> freeSpace;  // --free-space DIR: last, in the order given
    bool reachMoved = false;  // --reach-moved: fill the drives where passes moved, after the paths
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine;
    std::string error;  // the usage error when commandLine is unset
};

// args without the program name. Short options may be grouped ("-rv",
// "-rn2"), a value may be attached ("-n2", "--passes=2"), "--" ends the
// options, and "-" alone is a path.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// A pass count: decimal digits only, 0 to kMaxPasses.
std::optional<int> ParsePasses(const std::string& text);

std::string HelpText();
std::string VersionText();

} // namespace vz::cli
