// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/walk/ListedPath.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace vz::test {
namespace {

struct SpellingCase {
    const char* path;
    bool refused;
};

class FolderPathSpellingTest : public ::testing::TestWithParam<SpellingCase> {};

// What a listed folder is refused for by its spelling alone, before anything
// of it is opened: the root however spelled, and a last name "." or "..".
// Names that merely begin with dots are ordinary names.
TEST_P(FolderPathSpellingTest, IsRefusedOnlyWhenItNamesTheRootOrEndsInADotName)
{
    EXPECT_EQ(IsRefusedFolderPath(GetParam().path), GetParam().refused) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, FolderPathSpellingTest,
    ::testing::Values(SpellingCase{"", true}, SpellingCase{"/", true}, SpellingCase{"//", true},
                      SpellingCase{"/.", true}, SpellingCase{"/./", true}, SpellingCase{"/tmp/..", true},
                      SpellingCase{"/tmp/../", true}, SpellingCase{"///..//.", true},
                      SpellingCase{"/tmp/a/../..", true}, SpellingCase{"x/.", true}, SpellingCase{"x/..", true},
                      SpellingCase{"x/./", true}, SpellingCase{"x/..//", true}, SpellingCase{".", true},
                      SpellingCase{"..", true}, SpellingCase{"x", false}, SpellingCase{"/tmp/x", false},
                      SpellingCase{"/tmp/x/", false}, SpellingCase{"/tmp/.x", false},
                      SpellingCase{"/tmp/..x", false}, SpellingCase{"/tmp/x.", false},
                      SpellingCase{"/tmp/.../", false}));

struct SplitCase {
    const char* path;
    const char* folder;
    const char* name;
};

class SplitOffLastNameTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitOffLastNameTest, GivesTheFolderAsSpelledAndTheLastName)
{
    EXPECT_EQ(SplitOffLastName(GetParam().path), std::make_pair(std::string(GetParam().folder),
                                                                std::string(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitOffLastNameTest,
                         ::testing::Values(SplitCase{"/a/b", "/a/", "b"}, SplitCase{"/b", "/", "b"},
                                           SplitCase{"b", ".", "b"}, SplitCase{"a/b", "a/", "b"},
                                           SplitCase{"/a/", "/a/", ""}, SplitCase{"//a", "//", "a"}));

// ---- what a listed path names, told by the entry opened once ---------------

class ListedKindTest : public ::testing::TestWithParam<const char*> {};

// The kind told from the entry opened once is what a look at the path as
// spelled tells (lstat: a trailing slash follows a last link), errno
// included, for every spelling a list or a command line can hold.
TEST_P(ListedKindTest, IsWhatALookAtThePathTells)
{
    TempDir dir;
    dir.WriteFile("file", "f");
    dir.MakeDir("folder");
    ASSERT_EQ(::symlink("folder", (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("file", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    // "" and "/" are taken as they are; the rest are names inside dir.
    const std::string spelled = GetParam();
    const std::string path = spelled.empty() || spelled == "/" ? spelled : dir / spelled;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    const int lookError = exists ? 0 : errno;

    const Result<ListedKind> kind = KindOfListedPath(path, ListedOpener().Open(path));

    ASSERT_EQ(kind.Ok(), exists) << path;
    EXPECT_EQ(kind.Errno(), lookError) << path;
    if (exists)
        EXPECT_EQ(*kind, S_ISDIR(st.st_mode) ? ListedKind::Folder : ListedKind::File) << path;
}

INSTANTIATE_TEST_SUITE_P(Spellings, ListedKindTest,
                         ::testing::Values("file", "folder", "folder/", "folder//", "to-folder", "to-folder/",
                                           "to-file", "to-file/", "file/", "dangling", "dangling/", "loop",
                                           "loop/", "missing", "missing/", "missing/x", "file/x", "folder/.",
                                           "folder/..", "", "/"));

} // namespace
} // namespace vz::test
