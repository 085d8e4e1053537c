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

// One row of the parse table, filled by aggregate initialization in field order, so a row that
// sets trash or freeSpace must spell out every field before it; fields left off keep the defaults
// below.
struct ParseCase {
    std::vector<std::string> args;
    std::string error;  // empty: parses
    // Empty when no pass count is given, as in the row with args {"a"}; 0 and 100 are both
    // accepted as given.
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

// An error row checks only that no command line came back and that the message matches word for
// word; a parsing row compares every field, so each row also pins the defaults of the options it
// leaves out.
TEST_P(ParseTest, ReadsOptionsAndPaths)
{
    const ParseCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    if (!c.error.empty()) {
        EXPECT_FALSE(parsed.commandLine.has_value());
        EXPECT_EQ(parsed.error, c.error);
        return;
    }
    // Stops here with the parser's own message when a row expected to parse does not, instead of
    // dereferencing an empty optional below.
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

// Builds an error row; the other fields keep their defaults, since the test returns before reading
// them.
ParseCase Bad(std::vector<std::string> args, std::string error)
{
    ParseCase c;
    c.args = std::move(args);
    c.error = std::move(error);
    return c;
}

// Tail of the pass-count message: the bad value is spliced in front, so "101" gives "invalid
// number of passes '101': give a number from 0 to 100", and an empty value leaves two quotes side
// by side.
const std::string kBadPasses = "': give a number from 0 to 100";

// Later options override earlier ones ("--passes 5 ... -n 6" yields 6, "-q -v" yields Verbose),
// options may follow paths, "--" ends options so "-n" and "--help" become paths, and "-" and the
// empty string are paths too.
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
        Bad({"--frob=3", "a"}, "unknown option '--frob'"),
        Bad({"-s", "1K", "a"}, "unknown option '-s'"),
        Bad({}, "missing path"),
        Bad({"-r", "-v"}, "missing path")));

// How shred's users spell what they ask for: the GNU rules of long options
// (any prefix that names one option only), grouped short options, a value
// after "=" or as the next argument.
const std::string kZeroRefused =
    "' is refused: every file is renamed and removed after its passes, so a last pass of zeros would hide nothing";

// Compared whole, so the candidates must come in exactly this order; the "--re=x" row shows an
// ambiguous prefix is refused before its value is looked at.
const std::string kReAmbiguous =
    "option '--re' is ambiguous; possibilities: '--recursive' '--require-in-place' '--report' '--reach-moved' "
    "'--remove'";

// -u, -f and their long forms are accepted yet change no field, so "-fun4" parses as two no-ops
// and -n with 4; a unique prefix resolves ("--ze" to --zero, "--verb" to --verbose), and messages
// then name the full option, as "--rem=wipe" shows.
INSTANTIATE_TEST_SUITE_P(
    ShredSpellings, ParseTest,
    ::testing::Values(
        ParseCase{{"-u", "a"}, "", std::nullopt, false, Verbosity::Normal, {"a"}},
        ParseCase{{"-uv", "a"}, "", std::nullopt, false, Verbosity::Verbose, {"a"}},
        ParseCase{{"--remove", "-f", "--force", "a"}, "", std::nullopt, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--iterations=3", "a"}, "", 3, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--iterations", "7", "a"}, "", 7, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--it=2", "a"}, "", 2, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--pas=2", "a"}, "", 2, false, Verbosity::Normal, {"a"}},
        ParseCase{{"--verb", "--rec", "a"}, "", std::nullopt, true, Verbosity::Verbose, {"a"}},
        ParseCase{{"-fun4", "a"}, "", 4, false, Verbosity::Normal, {"a"}},
        ParseCase{{"a", "--qu", "--no-v", "--req", "--repo", "r"}, "", std::nullopt, false, Verbosity::Quiet, {"a"},
                  false, true, "r"},
        ParseCase{{"--tr", "--fr=/m"}, "", std::nullopt, false, Verbosity::Normal, {}, true, false, std::nullopt, true,
                  {"/m"}},
        Bad({"-uvz", "a"}, "option '-z" + kZeroRefused),
        Bad({"--zero", "a"}, "option '--zero" + kZeroRefused),
        Bad({"--ze", "a"}, "option '--zero" + kZeroRefused),
        Bad({"--re", "a"}, kReAmbiguous),
        Bad({"--re=x", "a"}, kReAmbiguous),
        Bad({"--v", "a"}, "option '--v' is ambiguous; possibilities: '--verbose' '--version'"),
        Bad({"--=3", "a"}, "unknown option '--'"),
        Bad({"--pas", "3x", "a"}, "invalid number of passes '3x" + kBadPasses),
        Bad({"--iterations"}, "option '--iterations' needs a number"),
        Bad({"--rem=wipe", "a"}, "option '--remove' takes no value"),
        Bad({"--verb=1", "a"}, "option '--verbose' takes no value"),
        Bad({"--exact", "a"}, "unknown option '--exact'"),
        Bad({"-u"}, "missing path")));

// An unopenable file yields an empty string, which the test turns into a failure rather than an
// empty set of options.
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
    // Matches a bold name in the roff source, where each hyphen is written as backslash-hyphen:
    // \fB\-\-passes\fR captures \-\-passes; one or two leading hyphens, then letters and hyphens.
    const std::regex option(R"(\\fB(\\-(?:\\-)?[a-zA-Z](?:\\-|[a-zA-Z])*)\\fR)");
    const std::size_t begin = page.find(".SH OPTIONS");
    // Cuts the text at the next section heading so options named in other sections are not
    // collected.
    const std::size_t end = page.find(".SH", begin + 1);
    const std::string options = page.substr(begin, end - begin);
    for (auto it = std::sregex_iterator(options.begin(), options.end(), option); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        // Drops the roff escapes, turning \-\-passes into --passes.
        name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
        inPage.insert(name);
    }
    std::set<std::string> inHelp;
    const std::string help = HelpText();
    // A name starts a line or follows a space or comma and must be followed by a space, comma or
    // "="; that lookahead is why a space is appended to the names column below.
    const std::regex helpOption(R"((?:^|[ ,])(--?[a-zA-Z][-a-zA-Z]*)(?=[ ,=]))");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Only option lines count: those opening with a short option at two spaces, or with a
        // long-only option indented six spaces to line up with the long forms; description and
        // heading lines are skipped.
        if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0)
            continue;
        const std::string trimmed = line.substr(line.find_first_not_of(' '));
        // The names column ends at the first double space, where the description begins, so option
        // names quoted inside descriptions are not picked up.
        const std::string names = trimmed.substr(0, trimmed.find("  ")) + " ";
        for (auto it = std::sregex_iterator(names.begin(), names.end(), helpOption); it != std::sregex_iterator(); ++it)
            inHelp.insert((*it)[1]);
    }
    // Grouping and "--" are told in both, but are no options of their own.
    inPage.erase("-rv");
    inPage.erase("-rn");
    EXPECT_EQ(inHelp, inPage);
    // Pins the full list as well, so a new option must be added to the man page, the help and this
    // set together.
    EXPECT_EQ(inHelp, (std::set<std::string>{"-n", "--passes", "--iterations", "-r", "-R", "--recursive", "-v",
                                             "--verbose", "-q", "--quiet", "--no-verify", "--require-in-place",
                                             "--report", "--trash", "--free-space", "--reach-moved", "-u",
                                             "--remove", "-f", "--force", "-z", "--zero", "--help", "--version"}));
}

} // namespace
} // namespace vz::cli
