// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/walk/ListedPath.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vz::test
