// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliHost.h"
#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vz::cli {
namespace {

struct ParseCase {
    std::vector<std::string> args;
    std::string error;  // empty: parses
    std::optional<int> passes;
    bool recursive = false;
    Verbosity verbosity = Verbosity::Normal;
    std::vector<std::string> paths;
    bool verify = true;
    bool requireInPlace = false;
    std::optional<std::string> report = std::nullopt;
    bool trash = false;
    std::vector<std::string> freeSpace = {};
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsOptionsAndPaths)
{
    const ParseCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    if (!c.error.empty()) {
        EXPECT_FALSE(parsed.commandLine.has_value());
        EXPECT_EQ(parsed.error, c.error);
        return;
    }
    ASSERT_TRUE(parsed.commandLine.has_value()) << parsed.error;
    EXPECT_EQ(parsed.commandLine->passes, c.passes);
    EXPECT_EQ(parsed.commandLine->recursive, c.recursive);
    EXPECT_EQ(parsed.commandLine->verbosity, c.verbosity);
    EXPECT_EQ(parsed.commandLine->paths, c.paths);
    EXPECT_EQ(parsed.commandLine->verify, c.verify);
    EXPECT_EQ(parsed.commandLine->requireInPlace, c.requireInPlace);
    EXPECT_EQ(parsed.commandLine->report, c.report);
    EXPECT_EQ(parsed.commandLine->trash, c.trash);
    EXPECT_EQ(parsed.commandLine->freeSpace, c.freeSpace);
}

ParseCase Bad(std::vector<std::string> args, std::string error)
{
    ParseCase c;
    c.args = std::move(args);
    c.error = std::move(error);
    return c;
}

const std::string kBadPasses = "': give a number from 0 to 100";

INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseCase{{"a"}, "", std::nullopt, false, Verbosity::Normal, {"a"}},
        ParseCase{{"-n", "0", "a"}, "", 0, false, Verbosity::Normal, {"a"}},
        ParseCase{{"-n100", "a"}, "", 100, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--passes=007", "a"}, "", 7, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--passes", "5", "a", "-n", "6"}, "", 6, false, Verbosity::Normal, {"a"}},
        ParseCase{{"-rvn2", "a", "b"}, "", 2, true, Verbosity::Verbose, {"a", "b"}},
        ParseCase{{"-R", "--quiet", "a"}, "", std::nullopt, true, Verbosity::Quiet, {"a"}},
        ParseCase{{"-q", "-v", "a"}, "", std::nullopt, false, Verbosity::Verbose, {"a"}},
        ParseCase{{"--", "-n", "--help", "-"}, "", std::nullopt, false, Verbosity::Normal, {"-n", "--help", "-"}},
        ParseCase{{"-", ""}, "", std::nullopt, false, Verbosity::Normal, {"-", ""}},
        ParseCase{{"--trash"}, "", std::nullopt, false, Verbosity::Normal, {}, true, false, std::nullopt, true},
        ParseCase{{"-n2", "--free-space", "/a", "--free-space=b", "c"}, "", 2, false, Verbosity::Normal, {"c"}, true, false, std::nullopt,
                  false, {"/a", "b"}},
        Bad({"--free-space"}, "option '--free-space' needs a folder"),
        Bad({"--free-space="}, "option '--free-space' needs a folder"),
        Bad({"--trash=yes"}, "option '--trash' takes no value"),
        ParseCase{{"--no-verify", "--require-in-place", "--report=r.jsonl", "a"}, "", std::nullopt, false,
                  Verbosity::Normal, {"a"}, false, true, "r.jsonl"},
        ParseCase{{"a", "--report", "-"}, "", std::nullopt, false, Verbosity::Normal, {"a"}, true, false, "-"},
        Bad({"a", "--report"}, "option '--report' needs a file"),
        Bad({"--report=", "a"}, "option '--report' needs a file"),
        Bad({"--no-verify=1", "a"}, "option '--no-verify' takes no value"),
        Bad({"--require-in-place=yes", "a"}, "option '--require-in-place' takes no value"),
        Bad({"-n", "101", "a"}, "invalid number of passes '101" + kBadPasses),
        Bad({"-n", "-1", "a"}, "invalid number of passes '-1" + kBadPasses),
        Bad({"-n", "+3", "a"}, "invalid number of passes '+3" + kBadPasses),
        Bad({"-n", " 3", "a"}, "invalid number of passes ' 3" + kBadPasses),
        Bad({"-n", "99999999999999999999", "a"}, "invalid number of passes '99999999999999999999" + kBadPasses),
        Bad({"--passes=", "a"}, "invalid number of passes '" + kBadPasses),
        Bad({"a", "-n"}, "option '-n' needs a number"),
        Bad({"a", "--passes"}, "option '--passes' needs a number"),
        Bad({"--recursive=yes", "a"}, "option '--recursive' takes no value"),
        Bad({"--verbose=1", "a"}, "option '--verbose' takes no value"),
        Bad({"--pass=3", "a"}, "unknown option '--pass'"),
        Bad({"-f", "a"}, "unknown option '-f'"),
        Bad({}, "missing path"),
        Bad({"-r", "-v"}, "missing path")));

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every option the man page lists, and no other, is in --help.
TEST(HelpText, ShowsTheOptionsOfTheManPage)
{
    const std::string page = ReadText(VZSHRED_MANPAGE);
    ASSERT_FALSE(page.empty());
    std::set<std::string> inPage;
    const std::regex option(R"(\\fB(\\-(?:\\-)?[a-zA-Z](?:\\-|[a-zA-Z])*)\\fR)");
    const std::size_t begin = page.find(".SH OPTIONS");
    const std::size_t end = page.find(".SH", begin + 1);
    const std::string options = page.substr(begin, end - begin);
    for (auto it = std::sregex_iterator(options.begin(), options.end(), option); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
        inPage.insert(name);
    }
    std::set<std::string> inHelp;
    const std::string help = HelpText();
    const std::regex helpOption(R"((?:^|[ ,])(--?[a-zA-Z][-a-zA-Z]*)(?=[ ,=]))");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0)
            continue;
        const std::string trimmed = line.substr(line.find_first_not_of(' '));
        const std::string names = trimmed.substr(0, trimmed.find("  ")) + " ";
        for (auto it = std::sregex_iterator(names.begin(), names.end(), helpOption); it != std::sregex_iterator(); ++it)
            inHelp.insert((*it)[1]);
    }
    // Grouping and "--" are told in both, but are no options of their own.
    inPage.erase("-rv");
    inPage.erase("-rn");
    EXPECT_EQ(inHelp, inPage);
    EXPECT_EQ(inHelp, (std::set<std::string>{"-n", "--passes", "-r", "-R", "--recursive", "-v", "--verbose", "-q",
                                             "--quiet", "--no-verify", "--require-in-place", "--report", "--trash",
                                             "--free-space", "--help", "--version"}));
}

} // namespace
} // namespace vz::cli
