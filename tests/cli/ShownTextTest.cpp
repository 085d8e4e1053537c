// SPDX-License-Identifier: GPL-3.0-or-later
// How vzshred shows names and messages on a terminal.

#include "cli/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace vz::cli {
namespace {

struct ShownCase {
    std::string raw;
    std::string name;  // ShownName
    std::string text;  // ShownText
};

// Each quoted form is what GNU ls --quoting-style=shell-escape prints for the
// same bytes, and a POSIX shell reads it back as those bytes.
const ShownCase kShownCases[] = {
    {"plain name", "plain name", "plain name"},
    {"it's", "it's", "it's"},
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"a\nb", "'a'$'\\n''b'", "a\\nb"},
    {"\nb", "''$'\\n''b'", "\\nb"},
    {"a\n", "'a'$'\\n'", "a\\n"},
    {"a\n\tb", "'a'$'\\n\\t''b'", "a\\n\\tb"},
    {"it's\t", "'it'\\''s'$'\\t'", "it's\\t"},
    {"\x1B[31mred", "''$'\\033''[31mred'", "\\033[31mred"},
    {"del\x7F", "'del'$'\\177'", "del\\177"},
    {"c1\xC2\x9Bx", "'c1'$'\\302\\233''x'", "c1\\302\\233x"},  // U+009B, the one-byte CSI
    {"\xE9t\xE9", "''$'\\351''t'$'\\351'", "\\351t\\351"},       // Latin-1, not UTF-8
    {"over\xC0\xAF", "'over'$'\\300\\257'", "over\\300\\257"},   // an overlong "/"
    {"cut\xE2\x82", "'cut'$'\\342\\202'", "cut\\342\\202"},      // a sequence cut short
};

class ShownTextTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, QuotesOnlyWhatCouldBreakTheLine)
{
    const ShownCase& c = GetParam();
    EXPECT_EQ(ShownName(c.raw), c.name);
    EXPECT_EQ(ShownText(c.raw), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, ShownTextTest, ::testing::ValuesIn(kShownCases));

} // namespace
} // namespace vz::cli
