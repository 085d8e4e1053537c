// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderHandles.h"
#include "platform/Paths.h"
#include "FileTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vz::test {
namespace {

// A TempDir is removed at the end of its scope, even through folders with mode 0 or 0500 and past
// a FIFO. The links inside it are removed as links: the files and folder they name keep their
// content and mode.
TEST(TempDirTest, RemovesLockedContentButNothingThatLinksPointTo)
{
    TempDir outside;
    const std::string keptFile = outside.WriteFile("kept", "K");
    const std::string keptFolder = outside.MakeDir("kept-folder");
    outside.WriteFile("kept-folder/inner", "I");
    // The kept folder is read-only, so a later check of its mode shows that removal never changed
    // it through the link.
    ASSERT_EQ(::chmod(keptFolder.c_str(), 0500), 0);

    std::string removed;
    {
        TempDir dir;
        removed = dir.Path();
        EXPECT_EQ(dir.WriteFile("a/b/file", "F"), dir / "a/b/file");
        EXPECT_EQ(ReadFileBytes(dir / "a/b/file"), "F");
        EXPECT_EQ(dir.MakeDir("c/d"), dir / "c/d");
        EXPECT_TRUE(DirectoryExists(dir / "c/d"));
        MakeLink(keptFile, dir / "file-link");
        MakeLink(keptFolder, dir / "folder-link");
        MakeFifo(dir / "a/fifo");
        // With a/b at mode 0 and a at 0500, nothing below can be listed or removed unless removal
        // changes modes first.
        ASSERT_EQ(::chmod((dir / "a/b").c_str(), 0), 0);
        ASSERT_EQ(::chmod((dir / "a").c_str(), 0500), 0);
    }
    // The path was copied while the TempDir was alive; after the scope nothing must exist there at
    // all.
    EXPECT_FALSE(FileExists(removed) || DirectoryExists(removed));
    EXPECT_EQ(ReadFileBytes(keptFile), "K");
    EXPECT_EQ(ReadFileBytes(keptFolder + "/inner"), "I");
    EXPECT_EQ(ModeOf(keptFolder), 0500u);
    // A missing file reads as "", which the earlier equalities could not be confused with.
    EXPECT_EQ(ReadFileBytes(outside / "missing"), "");
}

// TempRegistry points the variable at a registry.reg not yet created, inside an existing folder,
// and on destruction puts back the earlier value or unsets it. The loop checks both starting
// states.
TEST(TempRegistryTest, PointsTheStoreAtAFreshFileAndRestoresTheVariable)
{
    const char* variable = "VEVIZARIVOZ_REGISTRY";
    const char* before = std::getenv(variable);
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";

    for (const bool hadValue : {true, false}) {
        if (hadValue)
            ::setenv(variable, "/earlier/store.reg", 1);
        else
            ::unsetenv(variable);
        {
            TempRegistry registry;
            EXPECT_EQ(ExtractFilePath(registry.File()).back(), '/');
            EXPECT_EQ(registry.File().substr(registry.File().rfind('/') + 1), "registry.reg");
            ASSERT_NE(std::getenv(variable), nullptr);
            EXPECT_EQ(std::string(std::getenv(variable)), registry.File());
            EXPECT_FALSE(FileExists(registry.File()));
            EXPECT_TRUE(DirectoryExists(ExtractFilePath(registry.File())));
            registry.WriteText("text\r\n");
            EXPECT_EQ(ReadFileBytes(registry.File()), "text\r\n");
        }
        const char* after = std::getenv(variable);
        if (hadValue) {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(std::string(after), "/earlier/store.reg");
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }

    // Puts the process environment back as it was before the test.
    if (before)
        ::setenv(variable, saved.c_str(), 1);
    else
        ::unsetenv(variable);
}

} // namespace
} // namespace vz::test
