// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: its file form, kinds and errors, key paths, and that
// writers in two processes lose nothing.

#include "platform/Errors.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two lines the writer puts at the top of each file it writes, as the exact comparisons below
// show.
const std::string kHeaderLines =
    "WINE REGISTRY Version 2\n"
    ";; Vevi Zarivoz settings store: keys of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT\n";
const std::string kSettingsSection = "[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\n";
// The key as the main window first creates it, through "\software\...".
const std::string kCreatedSection = "[HKEY_CURRENT_USER\\\\software\\\\Harrowmede\\\\dovizovi]\n";

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Each test gets a fresh TempRegistry. Default-constructed TRegistry objects then read and write
// its file, as the checks on store.File() show.
class RegistryTest : public ::testing::Test {
protected:
    TempRegistry store;

    // Writes a whole file: header, blank line, the settings section and one value line. An empty
    // line leaves the key with no values.
    void StoreSettingsLine(const std::string& line) const
    {
        store.WriteText("WINE REGISTRY Version 2\n\n" + kSettingsSection + line + "\n");
    }
};

// ---------------------------------------------------------------------------
// Reading each kind with each reader

struct ReadCase {
    const char* stored;  // the value line in the settings key, or "" for none
    const char* reader;  // "Integer", "Bool", "String"
    const char* name;
    const char* expected; // the result as text, or the error message
};

class RegistryReadTest : public RegistryTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RegistryReadTest, ReadsValueOrRaisesTheStoreError)
{
    const ReadCase& c = GetParam();
    // The key is opened with creation allowed, so the cases with no stored value still have a key
    // to read from.
    StoreSettingsLine(c.stored);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKeyFromRoot, true));
    std::string result;
    // ErrorOf runs the reader and gives the message of what it threw, or "no error".
    std::string error = ErrorOf([&] {
        std::string reader = c.reader;
        if (reader == "Integer")
            result = std::to_string(reg.ReadInteger(c.name));
        else if (reader == "Bool")
            result = reg.ReadBool(c.name) ? "true" : "false";
        else
            result = reg.ReadString(c.name);
    });
    EXPECT_EQ(error == "no error" ? result : error, c.expected);
}

// Integer reads a DWORD as signed, so ffffffff is -1. Size is checked before kind: data longer
// than four bytes fails to get data, while four-byte data of another kind is an invalid type.
// Short DWORD data reads as far as it goes, so 07,01 is 0x0107 = 263. String takes REG_SZ and
// hex(2) text up to the first NUL, and names match in any case.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistryReadTest,
    ::testing::Values(
        ReadCase{"\"Wipetimes\"=dword:00000007", "Integer", "Wipetimes", "7"},
        ReadCase{"\"Wipetimes\"=dword:ffffffff", "Integer", "Wipetimes", "-1"},
        ReadCase{"\"Wipetimes\"=dword:80000000", "Integer", "Wipetimes", "-2147483648"},
        ReadCase{"\"Wipetimes\"=\"7\"", "Integer", "Wipetimes", "Invalid data type for 'Wipetimes'"},
        // five digits and the NUL: 6 bytes, too long for a DWORD before the kind is looked at
        ReadCase{"\"Wipetimes\"=\"12345\"", "Integer", "Wipetimes", "Failed to get data for 'Wipetimes'"},
        ReadCase{"\"Wipetimes\"=\"123\"", "Integer", "Wipetimes", "Invalid data type for 'Wipetimes'"},
        ReadCase{"\"Wipetimes\"=hex:07,00,00,00", "Integer", "Wipetimes", "Invalid data type for 'Wipetimes'"},
        ReadCase{"\"Wipetimes\"=hex(4):07,00,00,00,00", "Integer", "Wipetimes", "Failed to get data for 'Wipetimes'"},
        ReadCase{"\"Wipetimes\"=hex(b):07,00,00,00,00,00,00,00", "Integer", "Wipetimes",
                 "Failed to get data for 'Wipetimes'"},
        ReadCase{"\"Wipetimes\"=hex(4):07,01", "Integer", "Wipetimes", "263"},
        ReadCase{"", "Integer", "Wipetimes", "Failed to get data for 'Wipetimes'"},
        ReadCase{"\"Savepos\"=dword:00000002", "Bool", "Savepos", "true"},
        ReadCase{"\"Savepos\"=dword:00000000", "Bool", "Savepos", "false"},
        ReadCase{"\"Savepos\"=\"1\"", "Bool", "Savepos", "Invalid data type for 'Savepos'"},
        ReadCase{"\"Savepos\"=\"10000\"", "Bool", "Savepos", "Failed to get data for 'Savepos'"},
        ReadCase{"\"Installdir\"=\"/opt/vz/\"", "String", "Installdir", "/opt/vz/"},
        ReadCase{"\"Installdir\"=str(2):\"$HOME/x\"", "String", "Installdir", "$HOME/x"},
        ReadCase{"\"Installdir\"=\"\"", "String", "Installdir", ""},
        ReadCase{"\"Installdir\"=hex(1):", "String", "Installdir", ""},
        ReadCase{"\"Installdir\"=hex(1):61,62", "String", "Installdir", "ab"},
        ReadCase{"\"Installdir\"=hex(2):61,62,00,63,64,00", "String", "Installdir", "ab"},
        ReadCase{"\"Installdir\"=dword:00000001", "String", "Installdir", "Invalid data type for 'Installdir'"},
        ReadCase{"\"Installdir\"=hex(7):61,00,00", "String", "Installdir", "Invalid data type for 'Installdir'"},
        ReadCase{"\"Installdir\"=hex:", "String", "Installdir", "Invalid data type for 'Installdir'"},
        ReadCase{"", "String", "Installdir", "Failed to get data for 'Installdir'"},
        ReadCase{"\"LastDir\"=\"C:\\\\a \\\"b\\\"\"", "String", "LastDir", "C:\\a \"b\""},
        ReadCase{"\"wipeTIMES\"=dword:00000004", "Integer", "WIPEtimes", "4"}));

// With no open key no value exists. Once the key is open every kind counts, even with empty data,
// names match in any case, and "" finds the "@" value.
TEST_F(RegistryTest, ValueExistsForEveryKindAndNotWithoutAnOpenKey)
{
    store.WriteText("WINE REGISTRY Version 2\n" + kSettingsSection +
                    "\"A\"=dword:00000000\n\"B\"=\"\"\n\"C\"=hex(0):\n\"D\"=hex:\n@=\"default\"\n");
    TRegistry reg;
    for (const char* name : {"A", "B", "C", "D", "a", ""})
        EXPECT_FALSE(reg.ValueExists(name)) << name;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    for (const char* name : {"A", "B", "C", "D", "a", ""})
        EXPECT_TRUE(reg.ValueExists(name)) << name;
    EXPECT_FALSE(reg.ValueExists("E"));
    EXPECT_EQ(reg.ReadString(""), "default");
}

// ---------------------------------------------------------------------------
// Writing: the exact file, the kinds written, and the failures

TEST_F(RegistryTest, WritesTheProgramsValuesInTheRegistryTextForm)
{
    {
        TRegistry reg;
        reg.OpenKey(kSettingsKeyFromRoot, true);
        reg.WriteInteger("Wipetimes", 3);
        reg.WriteBool("Savepos", true);
        reg.WriteBool("Maximize", false);
        reg.WriteInteger("Left", -8);
        reg.WriteString("LastDir", "/home/u/a \"q\"\\b/");
        reg.WriteExpandString("Installdir", "$HOME/x");
        reg.WriteInteger("wipetimes", 7); // the same value, replaced in place
    }
    {
        TRegistry reg;
        // The root is chosen before opening, so the path is looked up under the classes root.
        reg.RootKey = RootKey::HKEY_CLASSES_ROOT;
        reg.OpenKey("*\\shell\\Brask File\\command", true);
        reg.WriteString("", "\"/opt/vz/VeviZarivoz\" \"%1\"");
        // The leading backslash starts at the root, not below the key opened before.
        reg.OpenKey("\\Directory\\shell\\Brask Folder\\command", true);
        reg.WriteString("", "\"/opt/vz/VeviZarivoz\" \"%1\"");
    }
    // The classes-root sections come first in the file, although they were written after the user
    // values. Values keep the order of their first write, and Wipetimes keeps its place with the
    // later value 7. -8 is stored as fffffff8, and the expand string uses the str(2) form.
    EXPECT_EQ(ReadFileBytes(store.File()),
              kHeaderLines +
                  "\n[HKEY_CLASSES_ROOT\\\\*\\\\shell\\\\Brask File\\\\command]\n"
                  "@=\"\\\"/opt/vz/VeviZarivoz\\\" \\\"%1\\\"\"\n"
                  "\n[HKEY_CLASSES_ROOT\\\\Directory\\\\shell\\\\Brask Folder\\\\command]\n"
                  "@=\"\\\"/opt/vz/VeviZarivoz\\\" \\\"%1\\\"\"\n"
                  "\n" + kCreatedSection +
                  "\"Wipetimes\"=dword:00000007\n"
                  "\"Savepos\"=dword:00000001\n"
                  "\"Maximize\"=dword:00000000\n"
                  "\"Left\"=dword:fffffff8\n"
                  "\"LastDir\"=\"/home/u/a \\\"q\\\"\\\\b/\"\n"
                  "\"Installdir\"=str(2):\"$HOME/x\"\n");

    TRegistry reg;
    reg.OpenKey(kSettingsKey, false);
    // DWORD data is stored lowest byte first.
    EXPECT_EQ(reg.ReadValue("Wipetimes")->data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(reg.ReadValue("Installdir")->kind, REG_EXPAND_SZ);
    // A REG_SZ holds the bytes of its text and a terminating NUL.
    RegValue lastDir = *reg.ReadValue("LastDir");
    EXPECT_EQ(lastDir.kind, REG_SZ);
    // Eighteen text bytes and one NUL.
    EXPECT_EQ(lastDir.data.size(), std::string("/home/u/a \"q\"\\b/").size() + 1);
    EXPECT_EQ(lastDir.data.back(), 0);
}

TEST_F(RegistryTest, EveryKindAndNameRoundTripsThroughTheFile)
{
    // The backslash splits this into the key "K\"ey]" with the subkey "Sub \xE9 ]x". So quotes,
    // "]", blanks and a Latin-1 byte all appear in key names.
    const std::string key = "K\"ey]\\Sub \xE9 ]x";
    // Data of any length is kept whatever the kind: a DWORD of two or five bytes, text without a
    // NUL or with two, an unknown kind number. "@" is an ordinary name, apart from the default "".
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"plain", {REG_SZ, Bytes(std::string("text\0", 5))}},
        {"escapes", {REG_SZ, Bytes(std::string("q\"b\\n\nr\rt\t\x01\x7F" "\xC3\xBC\0", 15))}},
        {"latin1", {REG_SZ, Bytes(std::string("caf\xE9\0", 5))}},
        {"embedded nul", {REG_SZ, Bytes(std::string("a\0b\0", 4))}},
        {"no nul", {REG_SZ, Bytes("abc")}},
        {"two nuls", {REG_SZ, Bytes(std::string("abc\0\0", 5))}},
        {"empty text data", {REG_SZ, {}}},
        {"expand", {REG_EXPAND_SZ, Bytes(std::string("%PATH%;$HOME\0", 13))}},
        {"expand latin1", {REG_EXPAND_SZ, Bytes(std::string("\xFF\0", 2))}},
        {"dword", {REG_DWORD, {1, 2, 3, 4}}},
        {"short dword", {REG_DWORD, {1, 2}}},
        {"long dword", {REG_DWORD, {1, 2, 3, 4, 5}}},
        {"binary", {REG_BINARY, {0, 255, 16}}},
        {"empty binary", {REG_BINARY, {}}},
        {"multi", {REG_MULTI_SZ, Bytes(std::string("a\0b\0\0", 5))}},
        {"qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"none", {REG_NONE, {}}},
        {"odd kind", {0x12345678, {9}}},
        {"", {REG_SZ, Bytes(std::string("default\0", 8))}},
        {"@", {REG_DWORD, {0, 0, 0, 0}}},
        {"name \"q\" \\ = \xE9\x01", {REG_DWORD, {5, 0, 0, 0}}},
    };
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        for (const auto& [name, value] : values)
            reg.WriteValue(name, value);
    }
    std::string file = ReadFileBytes(store.File());
    EXPECT_EQ(file.substr(0, file.find('\n')), "WINE REGISTRY Version 2");

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + key, false));
    std::vector<std::string> names;
    for (const auto& [name, value] : values) {
        names.push_back(name);
        std::optional<RegValue> back = reg.ReadValue(name);
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_EQ(back->kind, value.kind) << name;
        EXPECT_EQ(back->data, value.data) << name;
    }
    // Value names come back in the order they were first written.
    EXPECT_EQ(reg.GetValueNames(), names);
    reg.OpenKey("\\", false);
    // The root's only child is the first component of the key path.
    EXPECT_THAT(reg.GetKeyNames(), ElementsAre("K\"ey]"));
}

TEST_F(RegistryTest, ReadsWhatTheRegistryTextFormAllows)
{
    // Comments, metadata lines, a time stamp after the key, CR LF line ends,
    // hex data continued over several lines, a value name given twice.
    store.WriteText("WINE REGISTRY Version 2\r\n;; comment\r\n#arch=win64\r\n\r\n"
                    "[HKEY_CURRENT_USER\\\\software\\\\harrowmede\\\\DOVIZOVI] 1700000000\r\n"
                    "#time=1d9f0c0a1b2c3d4\r\n"
                    "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
                    "\"Wipetimes\"=dword:00000001\r\n"
                    "\"Wipetimes\"=dword:00000009\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(reg.ReadValue("Blob")->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A name given twice keeps its later value. The section's lowercase spelling still matches the
    // settings key.
    EXPECT_EQ(reg.ReadInteger("Wipetimes"), 9);
}

TEST_F(RegistryTest, WritesFailWithoutAnOpenKeyWritableKeyOrRights)
{
    const std::string failed = "Failed to set data for 'Wipetimes'";
    TRegistry reg;
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Wipetimes", 1); }), failed);
    ASSERT_TRUE(reg.OpenKey("", false)); // the root itself takes no values
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Wipetimes", 1); }), failed);

    reg.OpenKey(kSettingsKey, true);
    // With read access only, a write fails even though a key is open.
    reg.Access = KEY_READ;
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Wipetimes", 1); }), failed);
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("", "x"); }), "Failed to set data for ''");
    reg.Access = KEY_ALL_ACCESS;

    // The open key deleted by another accessor is not brought back by a write.
    TRegistry other;
    // Deleting from the root takes away the key that reg still has open.
    EXPECT_TRUE(other.DeleteKey("Software"));
    EXPECT_EQ(ErrorOf([&] { reg.WriteBool("Wipetimes", true); }), failed);
    EXPECT_FALSE(TRegistry().KeyExists(kSettingsKey));

    // A root chosen after opening closes the key.
    reg.OpenKey(kSettingsKey, true);
    reg.RootKey = RootKey::HKEY_CLASSES_ROOT;
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Wipetimes", 1); }), failed);
}

TEST_F(RegistryTest, NothingOpensOrWritesWhereTheStoreCannotBe)
{
    TempDir dir;
    std::string notAFolder = dir.WriteFile("file", "x");
    // The store's folder would have to be below a regular file. It cannot be made, and that file
    // keeps its content.
    TRegistry reg(notAFolder + "/registry.reg");
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Left", 1); }), "Failed to set data for 'Left'");
    EXPECT_EQ(ReadFileBytes(notAFolder), "x");
}

// With no home folder known the store has no file name. It must not fall
// back to a folder of its own choosing: nothing opens, nothing is written,
// not even a lock file in the current folder, and the reason says why.
TEST_F(RegistryTest, AStoreWithoutAFileNameOpensNothingAndWritesNothing)
{
    TempDir dir;
    const std::filesystem::path saved = std::filesystem::current_path();
    // The current folder is the empty temporary one, so any lock or store file made there would
    // show up.
    std::filesystem::current_path(dir.Path());
    TRegistry reg("");
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Left", 1); }), "Failed to set data for 'Left'");
    EXPECT_FALSE(reg.KeyExists(kSettingsKey));
    // Restored before the check, so a failing check does not leave later tests in a folder that is
    // about to be removed.
    std::filesystem::current_path(saved);
    EXPECT_TRUE(Names(dir.Path()).empty());
    EXPECT_THAT(UnusableStoreReason(""), ::testing::Optional(HasSubstr("no home folder is known")));
}

// ---------------------------------------------------------------------------
// Keys and paths

TEST_F(RegistryTest, BothSpellingsOfTheSettingsKeyNameOneKey)
{
    {
        TRegistry reg;
        reg.OpenKey(kSettingsKeyFromRoot, true); // "\software\..." creates the key first
        reg.WriteInteger("Wipetimes", 5);
    }
    // Upper case and a trailing backslash still reach the same key.
    for (std::string path : {std::string(kSettingsKey), std::string(kSettingsKeyFromRoot),
                             std::string("SOFTWARE\\HARROWMEDE\\DOVIZOVI\\")}) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(path, true)) << path;
        EXPECT_EQ(reg.ReadInteger("WIPETIMES"), 5) << path;
    }
    // The key keeps the spelling of its first creation.
    TRegistry reg;
    reg.OpenKey("", false);
    // Each level keeps the spelling it was first created with.
    EXPECT_THAT(reg.GetKeyNames(), ElementsAre("software"));
    reg.OpenKey("SOFTWARE", false);
    EXPECT_THAT(reg.GetKeyNames(), ElementsAre("Harrowmede"));
}

TEST_F(RegistryTest, PathsStartAtTheOpenKeyUnlessTheyStartWithABackslash)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    // Without a leading backslash the path starts below the open key "Software".
    ASSERT_TRUE(reg.OpenKey("Harrowmede\\dovizovi", true)); // below Software
    reg.WriteInteger("Wipetimes", 1);
    ASSERT_TRUE(reg.OpenKey("\\Harrowmede", true)); // at the root
    reg.WriteInteger("Wipetimes", 2);
    ASSERT_TRUE(reg.OpenKey("", false)); // the open key itself
    EXPECT_EQ(reg.ReadInteger("Wipetimes"), 2);

    // A failed open leaves the open key as it was.
    EXPECT_FALSE(reg.OpenKey("Missing", false));
    // A doubled backslash leaves an empty key name, which is refused even with creation allowed.
    EXPECT_FALSE(reg.OpenKey("a\\\\b", true));
    ASSERT_TRUE(reg.HasCurrentKey());
    EXPECT_EQ(reg.ReadInteger("Wipetimes"), 2);

    TRegistry check;
    ASSERT_TRUE(check.OpenKey(kSettingsKey, false));
    // The value written below Software stays 1, apart from the 2 written under the root's own
    // Harrowmede.
    EXPECT_EQ(check.ReadInteger("Wipetimes"), 1);
    EXPECT_FALSE(check.KeyExists("\\Missing"));
    EXPECT_FALSE(check.KeyExists("\\Harrowmede\\Missing"));
    // The key was made once at the root and once below Software, never nested in itself.
    EXPECT_FALSE(TRegistry().KeyExists("Software\\Harrowmede\\Harrowmede"));
}

TEST_F(RegistryTest, EmptyKeysAreKeptAndRootsAreSeparate)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKeyFromRoot, true));
    }
    // A key with no values is still written, as its section alone.
    EXPECT_EQ(ReadFileBytes(store.File()), kHeaderLines + "\n" + kCreatedSection);
    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists(kSettingsKey));
    // The same path under the other root names a different, missing key.
    reg.RootKey = RootKey::HKEY_CLASSES_ROOT;
    EXPECT_FALSE(reg.KeyExists(kSettingsKey));
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeSubtreeAndNothingElse)
{
    {
        TRegistry reg;
        reg.RootKey = RootKey::HKEY_CLASSES_ROOT;
        reg.OpenKey("*\\shell\\Brask File\\command", true);
        reg.WriteString("", "cmd");
        reg.OpenKey("\\*\\shell\\Brask File\\deeper\\still", true);
        reg.WriteInteger("x", 1);
        // A sibling whose name starts with the deleted key's name must survive: deletion matches
        // whole names.
        reg.OpenKey("\\*\\shell\\Brask Filex", true);
        reg.WriteInteger("keep", 1);
        reg.OpenKey("\\*\\shell", true);
        reg.WriteInteger("keep", 2);
        reg.OpenKey("\\Directory\\shell\\Brask Folder\\command", true);
        reg.WriteString("", "cmd");
        TRegistry user;
        user.OpenKey(kSettingsKey, true);
        user.WriteInteger("Wipetimes", 4);
    }
    TRegistry reg;
    reg.RootKey = RootKey::HKEY_CLASSES_ROOT;
    reg.Access = KEY_ALL_ACCESS;
    // Opened without creation, the key already exists from the writes above.
    ASSERT_TRUE(reg.OpenKey("\\Directory", false));
    ASSERT_TRUE(reg.KeyExists("\\*\\shell\\Brask File"));
    EXPECT_FALSE(reg.KeyExists("*\\shell\\Brask File")); // below the open key
    // The path matches in any case, and all keys below it go with it.
    EXPECT_TRUE(reg.DeleteKey("\\*\\shell\\brask file"));
    EXPECT_FALSE(reg.KeyExists("\\*\\shell\\Brask File"));
    EXPECT_FALSE(reg.DeleteKey("\\*\\shell\\Brask File"));
    // Neither the empty path nor the root itself can be deleted.
    EXPECT_FALSE(reg.DeleteKey(""));
    EXPECT_FALSE(reg.DeleteKey("\\"));

    // KeyExists and DeleteKey leave the open key and Access alone; relative
    // paths start at the open key.
    EXPECT_TRUE(reg.KeyExists("shell\\Brask Folder"));
    EXPECT_EQ(reg.Access, KEY_ALL_ACCESS);
    // Deleting a subkey of the open key leaves that key open and writable.
    EXPECT_TRUE(reg.DeleteKey("shell\\Brask Folder"));
    EXPECT_TRUE(reg.HasCurrentKey());
    reg.WriteInteger("still open", 1);

    TRegistry check;
    check.RootKey = RootKey::HKEY_CLASSES_ROOT;
    EXPECT_TRUE(check.OpenKey("\\*\\shell\\Brask Filex", false));
    EXPECT_EQ(check.ReadInteger("keep"), 1);
    EXPECT_TRUE(check.OpenKey("\\*\\shell", false));
    EXPECT_EQ(check.ReadInteger("keep"), 2);
    // Only the sibling with the longer name is left under shell.
    EXPECT_THAT(check.GetKeyNames(), ElementsAre("Brask Filex"));
    EXPECT_TRUE(check.OpenKey("\\Directory", false));
    EXPECT_EQ(check.ReadInteger("still open"), 1);
    EXPECT_THAT(check.GetKeyNames(), ElementsAre("shell"));
    TRegistry user;
    user.OpenKey(kSettingsKey, false);
    EXPECT_EQ(user.ReadInteger("Wipetimes"), 4);
}

// ---------------------------------------------------------------------------
// The file itself

TEST_F(RegistryTest, CreatesAPrivateFolderAndFileWhenMissing)
{
    TempDir dir;
    std::string file = dir / "a/b/registry.reg";
    TRegistry reg(file);
    // A failed open without creation must not create the file or its folders.
    EXPECT_TRUE(reg.OpenKey("\\x", false) == false);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "a read created the file";
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteInteger("Top", 1);
    struct stat st {};
    ASSERT_EQ(stat((dir / "a/b").c_str(), &st), 0);
    // Missing folders are made private to the owner, and so is the store file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(TRegistry(file).KeyExists(kSettingsKey), true);
}

TEST_F(RegistryTest, AStoreFileThatIsALinkStaysALink)
{
    TempDir elsewhere;
    std::string target = elsewhere.WriteFile("dotfiles/registry.reg", "");
    TempDir dir;
    std::string link = dir / "registry.reg";
    // The store's path is a link to a file in another folder.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    TRegistry reg(link);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteInteger("Wipetimes", 3);
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    // The write went through the link into its target instead of putting a new file in its place.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(target), kHeaderLines + "\n" + kSettingsSection + "\"Wipetimes\"=dword:00000003\n");
}

struct BrokenCase {
    const char* text;
    int line;
};

TEST_F(RegistryTest, AStoreThatCannotBeParsedIsNeverOverwritten)
{
    // Each broken file is paired with the line its refusal names. In the fourth case, nine hex
    // digits are too many for a DWORD on the fifth line. A raw 0xE9 byte in a name is refused,
    // unlike its \xe9 escape. A quadruple backslash leaves an empty key name. One-digit hex bytes
    // are refused.
    const BrokenCase cases[] = {
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\\\Software]\n", 1},
        {"WINE REGISTRY Version 2\n\"Wipetimes\"=dword:00000001\n", 2},
        {"WINE REGISTRY Version 2\n[HKEY_CURRENT_USER\\\\Software\n", 2},
        {"WINE REGISTRY Version 2\n\n[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\n"
         "\"Wipetimes\"=dword:00000001\n\"Left\"=dword:123456789\n",
         5},
        {"WINE REGISTRY Version 2\n[HKEY_CURRENT_USER\\\\S]\n\"A\"=\"unterminated\n", 3},
        {"WINE REGISTRY Version 2\n[HKEY_CURRENT_USER\\\\S]\n\"A\"=hex:1,2\n", 3},
        {"WINE REGISTRY Version 2\n[HKEY_CURRENT_USER\\\\S]\n\"A\"=\"x\" trailing\n", 3},
        {"WINE REGISTRY Version 2\n[HKEY_CURRENT_USER\\\\S]\n\"caf\xE9\"=\"x\"\n", 3},
        {"WINE REGISTRY Version 2\n[HKEY_CURRENT_USER\\\\\\\\S]\n", 2},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        std::string file = dir.WriteFile("registry.reg", c.text);
        // Every access below goes through stderr, so the count of lines shows how often the
        // refusal was reported.
        testing::internal::CaptureStderr();
        TRegistry reg(file);
        EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
        EXPECT_FALSE(reg.ValueExists("Wipetimes"));
        EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Wipetimes", 3); }), "Failed to set data for 'Wipetimes'");
        EXPECT_FALSE(reg.KeyExists(kSettingsKey));
        EXPECT_FALSE(reg.DeleteKey(kSettingsKey));
        EXPECT_FALSE(reg.OpenKey("", false));
        std::string err = testing::internal::GetCapturedStderr();
        // One line naming the file and the line, however often the store was tried.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_THAT(err, HasSubstr(file));
        EXPECT_THAT(err, HasSubstr("line " + std::to_string(c.line) + " "));
        // The refused file is left exactly as it was.
        EXPECT_EQ(ReadFileBytes(file), c.text);
    }
}

TEST_F(RegistryTest, AnEmptyFileIsAnEmptyStore)
{
    store.WriteText("");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteInteger("Wipetimes", 3);
    // An empty file reads as an empty store, and the first write gives it the full header.
    EXPECT_EQ(ReadFileBytes(store.File()), kHeaderLines + "\n" + kSettingsSection + "\"Wipetimes\"=dword:00000003\n");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Two writers of 30 values each. If either process's rewrite of the file dropped the other's
    // values, some of the 60 names would be missing.
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 30;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each write with its own accessor, as the program's operations do.
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                try {
                    TRegistry reg;
                    reg.OpenKey(kSettingsKeyFromRoot, true);
                    // Writer w writes value w × 1000 + i, so each name's value shows which write
                    // it came from.
                    reg.WriteInteger("W" + std::to_string(w) + "_" + std::to_string(i), w * 1000 + i);
                } catch (...) {
                    ++failures;
                }
            }
            // _exit ends the child without running the exit handlers and stream flushes that came
            // with the fork.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    // All 60 names, none lost and none doubled.
    EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kWriters * kValuesEach));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(reg.ReadInteger("W" + std::to_string(w) + "_" + std::to_string(i)), w * 1000 + i);
}

// ---------------------------------------------------------------------------
// What else may stand at the store's path, and what killed writes leave

// Runs body in a child process that an alarm ends, so that a store read that
// blocks fails the test instead of hanging it. body answers "" when all was
// as expected, else what was not.
std::string InChildWithin(unsigned seconds, const std::function<std::string()>& body)
{
    int fds[2];
    // The child's answer travels back through the pipe, because expectations made in a forked
    // child would not reach the parent's test results.
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The alarm's default action ends the child with SIGALRM if body blocks, and the parent
        // reports that signal.
        alarm(seconds);
        const std::string result = body();
        [[maybe_unused]] ssize_t written = write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[512];
    // Reads until end of file, which comes when the child has exited and its end of the pipe is
    // closed.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal still returns whatever it sent first, followed by the signal's
    // number.
    if (WIFSIGNALED(status))
        return out + "child ended by signal " + std::to_string(WTERMSIG(status));
    return out;
}

// A fifo with no writer blocks an open for reading, and /dev/zero never ends. So each store is
// tried in a child that an alarm can end.
TEST(RegistrySpecialFileTest, AFifoADeviceOrASocketIsRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir / "fifo.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir / "socket.reg";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string fifoLink = dir / "fifo-link.reg";
    const std::string zeroLink = dir / "zero-link.reg";
    ASSERT_EQ(symlink(fifo.c_str(), fifoLink.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", zeroLink.c_str()), 0);

    for (const std::string& path : {fifo, fifoLink, std::string("/dev/zero"), zeroLink, socketPath}) {
        SCOPED_TRACE(path);
        // The variable selects the store file that a default-constructed TRegistry uses.
        ScopedEnv env("VEVIZARIVOZ_REGISTRY", path);
        const std::string problems = InChildWithin(10, [&]() -> std::string {
            std::string wrong;
            testing::internal::CaptureStderr();
            TRegistry reg;
            if (reg.OpenKey(kSettingsKey, true))
                wrong += "the key opened; ";
            if (reg.ValueExists("Wipetimes"))
                wrong += "a value exists; ";
            if (ErrorOf([&] { reg.WriteInteger("Wipetimes", 3); }) != "Failed to set data for 'Wipetimes'")
                wrong += "the write did not fail; ";
            if (reg.KeyExists(kSettingsKey))
                wrong += "the key exists; ";
            const std::string err = testing::internal::GetCapturedStderr();
            // Exactly one line on stderr, however many of the accesses above reached the store.
            const std::string line = "VeviZarivoz: settings store " + path +
                                     " is not a regular file; it is left unchanged and its settings are not used\n";
            if (err != line)
                wrong += "stderr was: " + err;
            if (UnusableStoreReason(path) != std::optional<std::string>("is not a regular file"))
                wrong += "no reason given; ";
            return wrong;
        });
        EXPECT_EQ(problems, "");
    }
    close(sock);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The fifo is still a fifo, and no lock file was made beside it.
    EXPECT_NE(access((dir / "fifo.reg.lock").c_str(), F_OK), 0) << "nothing was written beside it";
}

TEST_F(RegistryTest, UnusableStoreReasonNamesTheLine)
{
    // A missing file, an empty one and a readable one all give no reason.
    EXPECT_EQ(UnusableStoreReason(store.File()), std::nullopt) << "a missing file is an empty store";
    store.WriteText("");
    EXPECT_EQ(UnusableStoreReason(store.File()), std::nullopt);
    StoreSettingsLine("\"Wipetimes\"=dword:00000003");
    EXPECT_EQ(UnusableStoreReason(store.File()), std::nullopt);
    // "dword:" with no digits is on the fourth line: header, blank line, section, value.
    StoreSettingsLine("\"Wipetimes\"=dword:");
    EXPECT_EQ(UnusableStoreReason(store.File()),
              std::optional<std::string>("cannot be parsed at line 4 (hexadecimal number expected)"));
}

// The sorted names in a folder without "." and "..". A folder that cannot be opened gives none.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsStoreTemporary(const std::string& name)
{
    // True for ".registry.reg." followed by exactly 16 characters: 14 + 16 = 30 characters in all.
    // It checks the prefix and the length only.
    return name.size() == std::string(".registry.reg.").size() + 16 && name.rfind(".registry.reg.", 0) == 0;
}

TEST_F(RegistryTest, AWriteClearsTheTemporaryFileThatAKilledWriteLeft)
{
    const std::string folder = store.File().substr(0, store.File().rfind('/'));
    // The file-size limit kills the writer with SIGXFSZ in the middle of
    // writing its temporary file, as a kill at any moment might.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // No core file is left in the working folder by the kill.
        rlimit none {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        rlimit small {40, 40};
        // A 40-byte file-size limit: a write beyond it raises SIGXFSZ, whose default action kills
        // the child. The header the writer puts first is already longer than 40 bytes.
        setrlimit(RLIMIT_FSIZE, &small);
        TRegistry reg;
        // Creating the missing key makes the child write the store, and it dies while writing the
        // temporary file.
        reg.OpenKey(kSettingsKey, true);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left = FolderNames(folder);
    // Exactly one temporary file is left behind by the killed write.
    ASSERT_EQ(std::count_if(left.begin(), left.end(), IsStoreTemporary), 1) << testing::PrintToString(left);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteInteger("Wipetimes", 3);
    // The next write removed the left temporary file. Only the store and its lock remain.
    EXPECT_THAT(FolderNames(folder), ElementsAre("registry.reg", "registry.reg.lock"));
    EXPECT_EQ(reg.ReadInteger("Wipetimes"), 3);
}

TEST_F(RegistryTest, OnlyTheStoresOwnStaleTemporaryFilesAreCleared)
{
    const std::string folder = store.File().substr(0, store.File().rfind('/'));
    // Writes a file and then sets both its times ageSeconds into the past. A negative age puts
    // them in the future.
    auto make = [&](const std::string& name, int ageSeconds) {
        const std::string path = folder + "/" + name;
        store.WriteText("");  // makes sure the folder is there
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs("half a store", f);
        fclose(f);
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= ageSeconds;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    TempDir outside;
    const std::string target = outside.WriteFile("target", "kept");
    store.WriteText("");
    make(".registry.reg.0123456789abcdef", 3600);      // left by a killed write
    // An age of zero still comes before the lock that the write below takes.
    make(".registry.reg.fedcba9876543210", 0);         // just before the lock: no live writer
    make(".registry.reg.1111111111111111", -3600);     // changed after the lock was taken: kept
    make(".registry.reg.0123456789ABCDEF", 3600);      // not the writer's pattern
    make(".registry.reg.0123456789abcde", 3600);
    make(".registry.reg.0123456789abcdef0", 3600);
    make(".registry.reg.tmp", 3600);
    make("registry.reg.0123456789abcdef", 3600);
    make(".other.reg.0123456789abcdef", 3600);
    make(".registry.reg.4444444444444444", 3600);      // the pattern, but a second name of a file elsewhere
    // A second name makes the file's link count two.
    ASSERT_EQ(link((folder + "/.registry.reg.4444444444444444").c_str(), (outside / "snapshot").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/.registry.reg.2222222222222222").c_str(), 0700), 0);
    // A link bearing the pattern's name. Its target keeps "kept", so the link was not followed.
    ASSERT_EQ(symlink(target.c_str(), (folder + "/.registry.reg.3333333333333333").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    make("sub/.registry.reg.0123456789abcdef", 3600);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteInteger("Wipetimes", 3);
    // Only the two old, single-named regular files with 16 lowercase hex digits were removed. The
    // file in the subfolder is kept too.
    EXPECT_THAT(FolderNames(folder),
                ElementsAre(".other.reg.0123456789abcdef", ".registry.reg.0123456789ABCDEF",
                            ".registry.reg.0123456789abcde", ".registry.reg.0123456789abcdef0",
                            ".registry.reg.1111111111111111", ".registry.reg.2222222222222222",
                            ".registry.reg.3333333333333333", ".registry.reg.4444444444444444",
                            ".registry.reg.tmp", "registry.reg",
                            "registry.reg.0123456789abcdef", "registry.reg.lock", "sub"));
    EXPECT_EQ(ReadFileBytes(target), "kept");
    EXPECT_EQ(ReadFileBytes(outside / "snapshot"), "half a store");
    EXPECT_THAT(FolderNames(folder + "/sub"), ElementsAre(".registry.reg.0123456789abcdef"));
}

// A store file far larger than any store (a sparse file, so the test costs
// no disk) is refused before it is read, like a store that cannot be parsed.
TEST(RegistryEdgeTest, AStoreLargerThan16MiBIsRefusedUnread)
{
    // One byte over 16 MiB, and 8 GiB. ftruncate makes them sparse, so no blocks are used.
    for (const off_t size : {(off_t{16} << 20) + 1, off_t{8} << 30}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::string file = dir / "registry.reg";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Sized by ftruncate, the file holds no data blocks.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        ScopedEnv env("VEVIZARIVOZ_REGISTRY", file);
        const std::string problems = InChildWithin(60, [&]() -> std::string {
            std::string wrong;
            const std::string reason = "is larger than 16 MiB, far more than any settings take";
            if (UnusableStoreReason(file) != std::optional<std::string>(reason))
                wrong += "no reason given; ";
            testing::internal::CaptureStderr();
            TRegistry reg;
            if (reg.OpenKey(kSettingsKey, true))
                wrong += "the key opened; ";
            if (ErrorOf([&] { reg.WriteInteger("Wipetimes", 3); }) != "Failed to set data for 'Wipetimes'")
                wrong += "the write did not fail; ";
            const std::string err = testing::internal::GetCapturedStderr();
            if (err != "VeviZarivoz: settings store " + file + " " + reason +
                           "; it is left unchanged and its settings are not used\n")
                wrong += "stderr was: " + err;
            return wrong;
        });
        EXPECT_EQ(problems, "");
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, size);
        // Still no blocks, so nothing was written into the file.
        EXPECT_EQ(st.st_blocks, 0) << "nothing was written into it";
    }
}

// The lock file is never opened through a link: a dangling one would have
// the program create a file wherever it points.
TEST_F(RegistryTest, TheLockFileIsNotOpenedThroughALink)
{
    TempDir outside;
    const std::string target = outside / "planted";
    store.WriteText("");
    // A dangling link stands where the lock file goes.
    ASSERT_EQ(symlink(target.c_str(), (store.File() + ".lock").c_str()), 0);
    testing::internal::CaptureStderr();
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "a file was created where the link points";
    // The open that refuses to follow the link fails with ELOOP, whose text appears in the
    // message. The open fails because opening with creation allowed needs the lock.
    EXPECT_EQ(err, "VeviZarivoz: settings store " + store.File() + " cannot be locked (" + store.File() +
                       ".lock: Too many levels of symbolic links); changes are not written\n");
    // The store itself is left empty, as it was.
    EXPECT_EQ(ReadFileBytes(store.File()), "");
}

// A child process that holds the store's lock until it is told to let go.
class LockHolder {
public:
    // The ready pipe tells the parent the lock is held. The release pipe keeps the child waiting
    // until its write end is closed.
    explicit LockHolder(const std::string& lockFile)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            [[maybe_unused]] ssize_t written = write(ready[1], "x", 1);
            char byte = 0;
            [[maybe_unused]] ssize_t got = read(release_[0], &byte, 1);  // until the pipe is closed
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        // The constructor returns only once the child holds the lock, so the test never runs
        // before it is taken.
        EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the child could not take the lock";
        close(ready[0]);
    }
    ~LockHolder() { Release(); }

    // Closing the release pipe's write end ends the child's read. Waiting for the child means the
    // lock is free on return. pid_ set to -1 makes a second call, or the destructor after it, do
    // nothing.
    void Release()
    {
        if (pid_ <= 0)
            return;
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

// A lock that another process keeps is waited on for a while, not for ever:
// the write then fails with the store's own error, one line on stderr says
// why, and the writes after it do not wait again until the lock is free.
TEST_F(RegistryTest, ALockHeldByAnotherProcessIsWaitedOnForAWhileOnly)
{
    // Fills the store before the lock is held, so that reads still succeed while writes cannot.
    StoreSettingsLine("\"Wipetimes\"=dword:00000003");
    const std::string before = ReadFileBytes(store.File());
    LockHolder holder(store.File() + ".lock");
    const std::string problems = InChildWithin(60, [&]() -> std::string {
        std::string wrong;
        testing::internal::CaptureStderr();
        TRegistry reg;
        // Opening without creation only reads, so it works while the lock is held.
        if (!reg.OpenKey(kSettingsKey, false))
            wrong += "the key did not open; ";
        // Both writes must fail. Only one stderr line must appear, so the second write does not
        // wait the full time again.
        for (int value : {5, 6})
            if (ErrorOf([&] { reg.WriteInteger("Wipetimes", value); }) != "Failed to set data for 'Wipetimes'")
                wrong += "the write of " + std::to_string(value) + " did not fail; ";
        if (reg.ReadInteger("Wipetimes") != 3)
            wrong += "the stored value changed; ";
        const std::string err = testing::internal::GetCapturedStderr();
        if (err != "VeviZarivoz: settings store " + store.File() +
                       " is locked by another process; after 5 seconds of waiting, changes are not written while "
                       "it stays locked\n")
            wrong += "stderr was: " + err;
        return wrong;
    });
    EXPECT_EQ(problems, "");
    // The file in the parent is unchanged by either failed write.
    EXPECT_EQ(ReadFileBytes(store.File()), before);

    holder.Release();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    reg.WriteInteger("Wipetimes", 7);
    EXPECT_EQ(reg.ReadInteger("Wipetimes"), 7);
}

TEST_F(RegistryTest, AHandEditedStoreKeepsItsCommentsWhenTheProgramWrites)
{
    // A byte-order mark, CR LF ends, blanks around the section, a value line and "=", a comment
    // ending in a backslash, and a \x escape in a text.
    store.WriteText("\xEF\xBB\xBFWINE REGISTRY Version 2\r\n"
                    "; my settings, edited by hand\r\n"
                    "\r\n  [HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]  \r\n"
                    "; three passes are enough \\\r\n"
                    "  \"Wipetimes\" = dword:00000003 \r\n"
                    "\"LastDir\"=\"/home/j\\xfcrgen/\"\r\n"
                    "# keep me\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_EQ(reg.ReadInteger("Wipetimes"), 3);
    // \xfc is read as one character and returned as its two UTF-8 bytes.
    EXPECT_EQ(reg.ReadString("LastDir"), "/home/j\xC3\xBCrgen/");
    reg.WriteInteger("Wipetimes", 5);
    // The rewrite drops the byte-order mark, the CRs and the extra blanks. It keeps the comments
    // in their places and the other value as it was written.
    EXPECT_EQ(ReadFileBytes(store.File()), "WINE REGISTRY Version 2\n"
                                           "; my settings, edited by hand\n"
                                           "\n" + kSettingsSection +
                                           "; three passes are enough \\\n"
                                           "\"Wipetimes\"=dword:00000005\n"
                                           "\"LastDir\"=\"/home/j\\xfcrgen/\"\n"
                                           "# keep me\n");
}

// ---------------------------------------------------------------------------
// Where the store lives

TEST(DefaultRegistryFileTest, FollowsTheEnvironment)
{
    struct Case {
        const char* store;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The store variable wins when it is set and not empty. Otherwise XDG_CONFIG_HOME is used, but
    // only when it is not empty and is absolute. Otherwise ".config" under HOME is used.
    const Case cases[] = {
        {"/s/registry.reg", "/x", "/h", "/s/registry.reg"},
        {nullptr, "/x", "/h", "/x/VeviZarivoz/registry.reg"},
        {"", "/x", "/h", "/x/VeviZarivoz/registry.reg"},
        {nullptr, nullptr, "/h", "/h/.config/VeviZarivoz/registry.reg"},
        {nullptr, "", "/h", "/h/.config/VeviZarivoz/registry.reg"},
        {nullptr, "relative", "/h", "/h/.config/VeviZarivoz/registry.reg"},
    };
    ScopedEnv store("VEVIZARIVOZ_REGISTRY"), xdg("XDG_CONFIG_HOME"), home("HOME");
    for (const Case& c : cases) {
        store.Set(c.store);
        xdg.Set(c.xdg);
        home.Set(c.home);
        EXPECT_EQ(DefaultRegistryFile(), c.expected)
            << (c.store ? c.store : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

} // namespace
} // namespace vz::test
