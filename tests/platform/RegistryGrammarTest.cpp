// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's file grammar on its own: what a person or Wine writes
// reads as Wine reads it, what the writer puts out reads back the same in
// both, comments survive a rewrite, and no depth of keys exhausts a stack.

#include "platform/Registry.h"
#include "platform/RegistryGrammar.h"
#include "platform/SettingsKey.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include <pthread.h>

namespace vz::test {
namespace {

// The first line a file must start with. A file beginning "REGEDIT4" is refused at its first line.
const std::string kHeader = "WINE REGISTRY Version 2\n";
// In the file each separator between key names is written doubled. That is why the literal holds
// four backslashes per separator.
const std::string kSection = "[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\n";

// Bytes copies the text without a terminator. Text adds the NUL that a REG_SZ read back holds, so
// Text("x") is {'x', 0}.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> Text(const std::string& s)
{
    std::vector<std::uint8_t> data = Bytes(s);
    data.push_back(0);
    return data;
}

// The settings key of a tree read from text.
StoreKey* SettingsKeyOf(StoreKey& top)
{
    // Each step stays null once a name is missing, so the caller needs one null check for the
    // whole path of four names.
    StoreKey* key = FindChild(top, "HKEY_CURRENT_USER");
    for (const char* name : {"Software", "Harrowmede", "dovizovi"})
        key = key ? FindChild(*key, name) : nullptr;
    return key;
}

// ---------------------------------------------------------------------------
// Hand edits and Wine's own escapes

struct ReadCase {
    const char* what;
    std::string file;      // the whole file
    std::string name;      // the value looked up in the settings key
    RegValue expected;
};

class GrammarReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(GrammarReadTest, ReadsAsWineReads)
{
    const ReadCase& c = GetParam();
    StoreReadResult read = ReadStoreText(c.file);
    ASSERT_TRUE(read.tree.has_value()) << "line " << read.errorLine << ": " << read.errorReason;
    StoreKey* key = SettingsKeyOf(*read.tree);
    ASSERT_NE(key, nullptr);
    RegValue* value = FindValue(*key, c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, c.expected.kind);
    EXPECT_EQ(value->data, c.expected.data);
}

// Wraps one value line in the header and the settings section. The default value, written "@", is
// looked up by the name "".
ReadCase Line(const char* what, const std::string& line, RegValue expected, std::string name = "A")
{
    return {what, kHeader + kSection + line + "\n", std::move(name), std::move(expected)};
}

// DWORD data is four bytes, lowest byte first.
const RegValue kOne{REG_DWORD, {1, 0, 0, 0}};

INSTANTIATE_TEST_SUITE_P(
    Blanks, GrammarReadTest,
    ::testing::Values(
        Line("blanks around =", "\"A\" = dword:00000001", kOne),
        Line("tabs around =", "\"A\"\t=\tdword:1", kOne),
        Line("blanks at the start", "   \t\"A\"=dword:00000001", kOne),
        Line("blanks at the end", "\"A\"=dword:00000001 \t ", kOne),
        Line("blanks after a text", "\"A\"=\"x\"  ", {REG_SZ, Text("x")}),
        Line("blanks around the bytes", "\"A\"=hex: 01 , 02 ,03 ", {REG_BINARY, {1, 2, 3}}),
        Line("default value", "@ = \"d\"", {REG_SZ, Text("d")}, ""),
        Line("str: form", "\"A\"=str:\"t\"", {REG_SZ, Text("t")}),
        ReadCase{"blanks around a section and its time",
                 kHeader + "  [HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]  1700000000 \n\"A\"=dword:1\n",
                 "A", kOne},
        ReadCase{"blanks after the first line", "WINE REGISTRY Version 2  \n" + kSection + "\"A\"=dword:1\n", "A",
                 kOne},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF" + kHeader + kSection + "\"A\"=dword:1\n", "A", kOne},
        ReadCase{"CR line ends", "WINE REGISTRY Version 2\r[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\r"
                                 "\"A\"=hex:01,\\\r  02\r",
                 "A", {REG_BINARY, {1, 2}}},
        ReadCase{"CR LF line ends", "WINE REGISTRY Version 2\r\n\r\n" + std::string(kSection, 0, kSection.size() - 1) +
                                        "\r\n\"A\"=dword:1\r\n",
                 "A", kOne},
        ReadCase{"a comment ending in a backslash ends at its line",
                 kHeader + kSection + "; see below \\\n\"A\"=dword:1\n# also \\\n", "A", kOne},
        ReadCase{"hex data continued after a backslash and blanks",
                 kHeader + kSection + "\"A\"=hex:01,02 \\  \n   03\n", "A", {REG_BINARY, {1, 2, 3}}}));

// Octal takes one to three digits, so "\0101" is 010 (8) followed by '1'. "\777" is 511, U+01FF,
// stored as its two UTF-8 bytes. "\x" takes one to four hex digits, and a surrogate pair written
// as two escapes becomes one four-byte UTF-8 character.
INSTANTIATE_TEST_SUITE_P(
    Escapes, GrammarReadTest,
    ::testing::Values(
        Line("letters", "\"A\"=\"\\a\\b\\t\\n\\v\\f\\r\\e\"", {REG_SZ, Text("\a\b\t\n\v\f\r\x1B")}),
        Line("quote and backslash", "\"A\"=\"\\\"\\\\\"", {REG_SZ, Text("\"\\")}),
        Line("any other character stands for itself", "\"A\"=\"\\q\\]\\8\"", {REG_SZ, Text("q]8")}),
        Line("octal of one to three digits", "\"A\"=\"\\101\\7\\0101\"", {REG_SZ, Text("A\x07\x08" "1")}),
        Line("octal NUL inside", "\"A\"=\"a\\0b\"", {REG_SZ, Bytes(std::string("a\0b\0", 4))}),
        Line("octal above one byte is one character", "\"A\"=\"\\777\"", {REG_SZ, Text("\xC7\xBF")}),
        Line("\\x of two digits", "\"A\"=\"\\x41\"", {REG_SZ, Text("A")}),
        Line("\\x of four digits is one character", "\"A\"=\"\\x263a\"", {REG_SZ, Text("\xE2\x98\xBA")}),
        Line("\\x takes four digits at most", "\"A\"=\"\\x263a0\"", {REG_SZ, Text("\xE2\x98\xBA" "0")}),
        Line("\\x of Latin-1 is that character", "\"A\"=\"caf\\xe9\"", {REG_SZ, Text("caf\xC3\xA9")}),
        Line("\\x surrogate pair is one character", "\"A\"=\"\\xd83d\\xde00\"", {REG_SZ, Text("\xF0\x9F\x98\x80")}),
        Line("\\x without a digit is the letter", "\"A\"=\"\\xg\"", {REG_SZ, Text("xg")}),
        Line("UTF-8 as written", "\"A\"=\"\xC3\xBC\"", {REG_SZ, Text("\xC3\xBC")}),
        Line("escapes in the name", "\"\\x41\\t\"=dword:1", kOne, "A\t"),
        ReadCase{"escapes in a section",
                 kHeader + "[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovi\\x7aovi]\n\"A\"=dword:1\n", "A",
                 kOne}));

// Files that stay unusable, with the line named.
TEST(GrammarTest, RefusesWhatItCannotReadAtTheLine)
{
    // Each file pairs with the line its refusal must name. In the sixth case, the header, blank
    // line, section and the "A" line ended by a lone CR make "B" the fifth line, so a CR counts as
    // a line end.
    const struct {
        std::string file;
        std::size_t line;
    } cases[] = {
        {kHeader + kSection + "\"A\"=hex:01,\\\n", 3},
        {kHeader + kSection + "\"A\" dword:1\n", 3},
        {kHeader + kSection + "A=dword:1\n", 3},
        {kHeader + kSection + "\"A\"=\"x\\\n\"\n", 3},
        {kHeader + kSection + "\"A\"=hex:01 02\n", 3},
        {kHeader + "\n" + kSection + "\"A\"=dword:1\r\"B\"=dword:\n", 5},
        {"\xEF\xBB\xBF" "REGEDIT4\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        StoreReadResult read = ReadStoreText(c.file);
        EXPECT_FALSE(read.tree.has_value());
        EXPECT_EQ(read.errorLine, c.line) << read.errorReason;
    }
    // An empty text, and a text holding only the byte-order mark, both read as an empty tree
    // rather than a refusal.
    EXPECT_TRUE(ReadStoreText("").tree.has_value());
    EXPECT_TRUE(ReadStoreText("\xEF\xBB\xBF").tree.has_value());
}

// ---------------------------------------------------------------------------
// What the writer puts out

// Wine reads a file byte by byte, each byte one character; the writer keeps
// to printable ASCII, where that reading and this reader's agree.
bool PrintableAscii(const std::string& text)
{
    // char is compared as signed here, so every byte from 0x80 up is negative and fails the c <
    // 0x20 test, as control bytes do.
    for (char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

// Wine's reading of an escaped string, modelled here on its own terms: each
// byte is one UTF-16 unit, a backslash starts an escape.
std::u16string AsWineReads(const std::string& escaped)
{
    // Gives a hex digit's value, or -1 for any other character.
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                          : c >= 'A' && c <= 'F'       ? c - 'A' + 10 : -1; };
    std::u16string units;
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] != '\\') {
            // A plain byte becomes one unit of its own unsigned value. So the UTF-8 byte 0xC3 is
            // unit 0xC3, never part of a longer character.
            units += static_cast<char16_t>(static_cast<unsigned char>(escaped[i++]));
            continue;
        }
        const char e = escaped[++i];
        ++i;
        // Letter escapes map by position, so 'e' gives 27.
        const std::string letters = "abtnvfre";
        const char16_t codes[] = {7, 8, 9, 10, 11, 12, 13, 27};
        if (letters.find(e) != std::string::npos) {
            units += codes[letters.find(e)];
        } else if (e == 'x' && i < escaped.size() && hex(escaped[i]) >= 0) {
            unsigned u = 0;
            for (int k = 0; k < 4 && i < escaped.size() && hex(escaped[i]) >= 0; ++k)
                u = u * 16 + static_cast<unsigned>(hex(escaped[i++]));
            units += static_cast<char16_t>(u);
        } else if (e >= '0' && e <= '7') {
            unsigned u = static_cast<unsigned>(e - '0');
            for (int k = 0; k < 2 && i < escaped.size() && escaped[i] >= '0' && escaped[i] <= '7'; ++k)
                u = u * 8 + static_cast<unsigned>(escaped[i++] - '0');
            units += static_cast<char16_t>(u);
        } else {
            units += static_cast<char16_t>(e);
        }
    }
    return units;
}

std::u16string Utf16Of(const std::string& utf8)
{
    // Going through QString, a four-byte UTF-8 character becomes a surrogate pair. That matches
    // the two \x escapes that AsWineReads turns into two units.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

// The cases show the writer's choices. Octal is short unless an octal digit follows, and then it
// is three digits. \x is short unless a hex digit follows, and then it is four digits ("\x00e91").
// 0x7F is written as \x7f, and characters beyond Latin-1 are written as UTF-16 units.
TEST(GrammarTest, WritesNamesAndTextsInWinesEscapes)
{
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"plain /path with blanks", "plain /path with blanks"},
        {"q\"b\\", "q\\\"b\\\\"},
        {"\a\b\t\n\v\f\r\x1B", "\\a\\b\\t\\n\\v\\f\\r\\e"},
        {"\x01x", "\\1x"},
        {"\x01" "7", "\\0017"},            // an octal digit after: three digits
        {"caf\xC3\xA9", "caf\\xe9"},
        {"\xC3\xA9" "1", "\\x00e91"},      // a hex digit after: four digits
        {"\xC3\xA9g", "\\xe9g"},
        {"\x7F", "\\x7f"},
        {"\xE2\x98\xBA", "\\x263a"},
        {"\xF0\x9F\x98\x80", "\\xd83d\\xde00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StoreKey top;
        StoreKey& key = AddChild(AddChild(top, "HKEY_CURRENT_USER"), "K");
        // The text is used as both the value's name and its data, so one search checks the
        // escaping of both.
        SetValue(key, c.text, {REG_SZ, Text(c.text)});
        const std::string file = WriteStoreText(top);
        EXPECT_NE(file.find("\"" + c.written + "\"=\"" + c.written + "\"\n"), std::string::npos) << file;
        EXPECT_TRUE(PrintableAscii(file)) << file;
        EXPECT_EQ(AsWineReads(c.written), Utf16Of(c.text));

        // The same file read back by this reader must return the name and data byte for byte.
        StoreReadResult read = ReadStoreText(file);
        ASSERT_TRUE(read.tree.has_value());
        StoreKey* back = FindChild(*FindChild(*read.tree, "HKEY_CURRENT_USER"), "K");
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->values.size(), 1u);
        EXPECT_EQ(back->values[0].first, c.text);
        EXPECT_EQ(back->values[0].second.data, Text(c.text));
    }
}

// Bytes that are not UTF-8, such as a lone 0xE9 or 0xFF, are written as a low surrogate holding
// the byte, so E9 becomes \xdce9. A "]" in a key name is escaped so that it does not end the
// section. Reading maps both back to the raw bytes.
TEST(GrammarTest, NameBytesOutsideUtf8TravelAsLoneSurrogates)
{
    StoreKey top;
    StoreKey& key = AddChild(AddChild(top, "HKEY_CURRENT_USER"), "K\xE9]");
    SetValue(key, "n\xFF" "1", {REG_DWORD, {1, 0, 0, 0}});
    const std::string file = WriteStoreText(top);
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\\\K\\xdce9\\]]\n\"n\\xdcff1\"=dword:00000001\n"), std::string::npos)
        << file;
    StoreReadResult read = ReadStoreText(file);
    ASSERT_TRUE(read.tree.has_value());
    StoreKey* back = FindChild(*FindChild(*read.tree, "HKEY_CURRENT_USER"), "K\xE9]");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->values.at(0).first, "n\xFF" "1");
}

TEST(GrammarTest, CommentsStayWhereTheyStoodInTheirKey)
{
    const std::string file = "WINE REGISTRY Version 2\n"
                             ";; All keys relative to \\\\User\\\\S-1-5-21\n"
                             "#arch=win64\n"
                             "\n[HKEY_CURRENT_USER\\\\A]\n"
                             "#time=1d9f0c0a1b2c3d4\n"
                             "\"x\"=dword:00000001\n"
                             "  ; about y \\\n"
                             "\"y\"=dword:00000002\n"
                             "; the end of A\n"
                             "\n[HKEY_CURRENT_USER\\\\B]\n"
                             "; B holds nothing else\n";
    // Header comments, "#" metadata lines, blank lines before sections, an indented comment and
    // one ending in a backslash all come back unchanged in place.
    StoreReadResult read = ReadStoreText(file);
    ASSERT_TRUE(read.tree.has_value()) << read.errorReason;
    EXPECT_EQ(WriteStoreText(*read.tree), file);

    // A new value goes after the comments at the end of its key.
    SetValue(*FindChild(*FindChild(*read.tree, "HKEY_CURRENT_USER"), "A"), "z", {REG_DWORD, {3, 0, 0, 0}});
    EXPECT_NE(WriteStoreText(*read.tree).find("; the end of A\n\"z\"=dword:00000003\n"), std::string::npos);
}

// Whatever a damaged or odd file holds, reading never fails other than by
// its answer, and what the writer makes of any tree it read reads back to
// the very same text.
TEST(GrammarTest, MangledFilesAreReadOrRefusedAndWhatIsWrittenReadsBack)
{
    // The seed exercises a section with a time, metadata, escapes in a name, str(2), hex(7) data
    // continued over two lines, a dword, a comment and a second root.
    const std::string seed = "WINE REGISTRY Version 2\n;; c\n\n[HKEY_CURRENT_USER\\\\A\\\\B] 17\n#time=1\n"
                             "\"n\\x263a\"=\"t\\101\\e\"\n@=str(2):\"x\"\n\"h\"=hex(7):61,00,\\\n  00\n"
                             "\"d\"=dword:0000002a\n; end\n[HKEY_CLASSES_ROOT\\\\*]\n";
    // Pieces chosen to hit the grammar's edges: its special characters, line ends, a raw Latin-1
    // byte, a byte-order mark and the start of two kind prefixes.
    const std::string alphabet[] = {"\\", "\"", "[", "]", "=", "\n", "\r", ";", "#", "x", "0", "7", "f", " ",
                                    "\xC3\xA9", "\xE9", "@", ",", ":", "\xEF\xBB\xBF", "dword:", "hex("};
    // An xorshift generator with a fixed seed. Every run makes the same edits, so a failure
    // repeats.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        // One to four edits each round. An edit erases one to three bytes when the position lies
        // inside the text, else it inserts a piece.
        for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
            const std::size_t at = next() % (text.size() + 1);
            const std::string& piece = alphabet[next() % std::size(alphabet)];
            if (next() % 2 && at < text.size())
                text.erase(at, 1 + next() % 3);
            else
                text.insert(at, piece);
        }
        StoreReadResult first = ReadStoreText(text);
        if (!first.tree) {
            // A refusal must still name a line, counted from 1.
            EXPECT_GE(first.errorLine, 1u) << text;
            continue;
        }
        ++read;
        // The check is not that the mangled text comes back. It is that once written, the text
        // reads again and writes to itself: one write reaches a fixed point.
        const std::string written = WriteStoreText(*first.tree);
        StoreReadResult again = ReadStoreText(written);
        ASSERT_TRUE(again.tree.has_value()) << text << "\n--- written as ---\n" << written << "\n--- line "
                                            << again.errorLine << ": " << again.errorReason;
        ASSERT_EQ(WriteStoreText(*again.tree), written) << text;
    }
    // Guards against edits so harsh that nearly every file is refused and the round trip is barely
    // tested.
    EXPECT_GT(read, 300) << "too few of the mangled files were readable to show anything";
}

// ---------------------------------------------------------------------------
// Depth

// Runs body on a thread whose stack is far too small for one call per level
// of a deep tree, so that any recursion over the levels crashes the test.
void OnSmallStack(const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // A 512 KiB stack. For 100000 levels that leaves about 5 bytes per level, less than any call
    // frame.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // pthread_create takes a void pointer, so the const is dropped. run only calls the function
    // through it.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    // Joining before returning keeps body, which the thread holds by address, alive for the whole
    // run.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

constexpr int kDeep = 100000;

// The root's name and then kDeep "\\k" steps, each separator already doubled as the file writes
// it. That is 17 + 3 × 100000 characters.
std::string DeepPath()
{
    std::string path = "HKEY_CURRENT_USER";
    for (int i = 0; i < kDeep; ++i)
        path += "\\\\k";
    return path;
}

TEST(GrammarTest, AHundredThousandLevelsReadWriteAndFreeOnASmallStack)
{
    const std::string file = kHeader +
                             ";; Vevi Zarivoz settings store: keys of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT\n"
                             "\n[" + DeepPath() + "]\n\"v\"=dword:00000001\n";
    // Reading, writing and destroying the tree at the end of the lambda all happen on the small
    // stack. The write must reproduce the file exactly, header comment included.
    OnSmallStack([&] {
        StoreReadResult read = ReadStoreText(file);
        ASSERT_TRUE(read.tree.has_value());
        EXPECT_EQ(WriteStoreText(*read.tree), file);
    });
}

// The deep key is not the one opened. Writing the settings value still rewrites the whole file,
// which must keep the deep section as it was.
TEST(GrammarTest, TheStoreUsesAndRewritesADeepFileOnASmallStack)
{
    TempRegistry store;
    store.WriteText(kHeader + "[" + DeepPath() + "]\n\"v\"=dword:00000001\n");
    OnSmallStack([&] {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteInteger("Wipetimes", 4);
        EXPECT_EQ(reg.ReadInteger("Wipetimes"), 4);
    });
    // Read only after the thread has finished writing.
    const std::string written = ReadFileBytes(store.File());
    EXPECT_NE(written.find("[" + DeepPath() + "]\n\"v\"=dword:00000001\n"), std::string::npos);
}

} // namespace
} // namespace vz::test
