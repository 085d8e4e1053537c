// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Errors.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vz::test {
namespace {

// Accepts an optional sign, then decimal digits or '$' followed by hex digits of either case, in
// the int32 range; anything else throws. The sign comes before the range check: "-$80000000" gives
// the minimum, while "$80000000" is out of range. Blanks, "0x", an inner sign, a bare prefix and
// non-ASCII digits are all rejected.
TEST(StrToIntTest, ReadsNumberTextsAndRejectsEverythingElse)
{
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;  // nullopt: must raise
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"100", 100},
        {"$1F", 31},
        {"$1f", 31},
        {"-$1F", -31},
        {"+$10", 16},
        {"$7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-$80000000", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"-$", std::nullopt},
        {"", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"\t7", std::nullopt},
        {"1 2", std::nullopt},
        {"--7", std::nullopt},
        {"+-7", std::nullopt},
        {"$-7", std::nullopt},
        {"$G", std::nullopt},
        {"1F", std::nullopt},
        {"0x1F", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // a non-ASCII digit
    };
    // Good texts must give their value; bad ones must throw, and the exception text is checked
    // word for word with the input quoted in it.
    for (const Case& c : cases) {
        if (c.value) {
            EXPECT_EQ(StrToInt(c.text), *c.value) << "'" << c.text << "'";
            continue;
        }
        try {
            const std::int32_t v = StrToInt(c.text);
            // Reached only when a bad text did not throw; the value it produced is reported.
            ADD_FAILURE() << "'" << c.text << "' gave " << v;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Includes the int64 minimum, whose magnitude has no positive int64 counterpart.
TEST(IntToStrTest, WritesPlainDecimal)
{
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {100, "100"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(IntToStr(value), text);
}

// Every byte from 0 through the blank (NUL, controls, tab, CR, LF, space) is stripped at both
// ends, while inner runs stay. DEL and bytes of 0x80 and above are kept. The NUL case needs the
// length-4 constructor, or the string would end at the NUL.
TEST(TrimTest, StripsBlanksAndControlCharactersAtBothEnds)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {"7", "7"},
        {"  7  ", "7"},
        {"\t\r\n 12\n", "12"},
        {"a b", "a b"},
        {" a  b ", "a  b"},
        {std::string("\0\x01x\x1f", 4), "x"},
        {"\x7f" "x\x7f", "\x7f" "x\x7f"},          // DEL is above the blank
        {"\xa0x\xa0", "\xa0x\xa0"},                 // as are bytes of other scripts
        {"\xc3\xa9 ", "\xc3\xa9"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Trim(text), expected) << "'" << text << "'";
}

// Only the first %s is replaced, and the argument goes in as it is: a "%s" inside it is not
// expanded again. A pattern without a placeholder comes back unchanged.
TEST(FormatMessageTest, FillsTheFirstPlaceholderOnly)
{
    EXPECT_EQ(FormatMessage("Cannot open file %s", "/tmp/a"), "Cannot open file /tmp/a");
    EXPECT_EQ(FormatMessage("'%s' is not a valid integer value", "%s"), "'%s' is not a valid integer value");
    EXPECT_EQ(FormatMessage("%s and %s", "x"), "x and %s");
    EXPECT_EQ(FormatMessage("no placeholder", "x"), "no placeholder");
    EXPECT_EQ(FormatMessage("%s", ""), "");
}

} // namespace
} // namespace vz::test
