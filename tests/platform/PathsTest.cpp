// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Paths.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace vz::test {
namespace {

// Each case pairs a path with the part up to and including its last slash. The slash is kept in
// the result, and a name with no slash gives "". Only "/" separates here: the backslash and colon
// in the last case are ordinary characters.
TEST(ExtractFilePathTest, KeepsEverythingUpToTheLastSlash)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/file.txt", "/home/u/"},
        {"/file", "/"},
        {"/", "/"},
        {"/home/u/", "/home/u/"},
        {"relative/name", "relative/"},
        {"name", ""},
        {"", ""},
        {"/a b/c:d\\e", "/a b/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ExtractFilePath(path), expected) << path;
}

TEST(GetCurrentDirTest, ReadsPathsLongerThanAFirstGuess)
{
    // The temporary folder is resolved with realpath first, so that the deep path built on it is
    // the same text the current directory will be reported as, with no link in it.
    TempDir dir;
    char* real = ::realpath(dir.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string deep = real;
    std::free(real);
    // Twelve components of 60 letters each add 12 × 61 = 732 characters. That takes the path past
    // 700, longer than a small first buffer.
    for (int i = 0; i < 12; ++i)
        deep += "/" + std::string(60, static_cast<char>('a' + i));
    // The path is quoted for the shell. It holds only the resolved temporary folder and lowercase
    // letters.
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);

    const std::string saved = GetCurrentDir();
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    const std::string seen = GetCurrentDir();
    // The old directory is restored before any expectation runs, so a failed check does not leave
    // later tests inside the deep folder.
    ASSERT_EQ(::chdir(saved.c_str()), 0);

    EXPECT_GT(seen.size(), 700u);
    EXPECT_EQ(seen, deep);
}

// FolderOf drops only the last slash and what follows it, so "///" gives "//". It gives "." when
// there is no slash. WithoutTrailingSlashes keeps a lone "/".
TEST(PathTextTest, FolderNameAndTrailingSlashes)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* trimmed;
    };
    const Case cases[] = {
        {"/home/u/file.txt", "/home/u", "file.txt", "/home/u/file.txt"},
        {"/file", "/", "file", "/file"},
        {"/", "/", "", "/"},
        {"///", "//", "", "/"},
        {"/home/u/", "/home/u", "", "/home/u"},
        {"/home/u//", "/home/u/", "", "/home/u"},
        {"relative/name", "relative", "name", "relative/name"},
        {"name", ".", "name", "name"},
        {"", ".", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOf(c.path), c.name) << c.path;
        EXPECT_EQ(WithoutTrailingSlashes(c.path), c.trimmed) << c.path;
    }
}

TEST(HomeFolderTest, TakesHomeWhenSetElseThePasswdEntry)
{
    // The passwd entry is read before HOME is changed. It is the expected answer both when HOME is
    // empty and when it is unset.
    const passwd* entry = ::getpwuid(::getuid());
    const std::string fromPasswd = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
    ScopedEnv home("HOME");
    home.Set("/some/where");
    EXPECT_EQ(HomeFolder(), "/some/where");
    home.Set("");
    EXPECT_EQ(HomeFolder(), fromPasswd);
    home.Set(nullptr);
    EXPECT_EQ(HomeFolder(), fromPasswd);
}

} // namespace
} // namespace vz::test
