// SPDX-License-Identifier: GPL-3.0-or-later
// Which listed paths are too broad to wipe without asking again: compared by
// what they lead to, never by how they are written, and links not followed.

#include "platform/BroadTarget.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

TEST(BroadTarget, SystemFoldersHoweverWritten)
{
    for (const char* path : {"/", "/usr", "/usr/", "//usr", "/usr/lib/..", "/etc", "/var", "/proc", "/tmp"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(BroadTargetOf(path, "/nonexistent-home"), BroadTarget::SystemFolder);
    }
    // A merged system's link in the root counts as itself.
    struct stat st {};
    if (::lstat("/bin", &st) == 0 && S_ISLNK(st.st_mode))
        EXPECT_EQ(BroadTargetOf("/bin", "/nonexistent-home"), BroadTarget::SystemFolder);
    // Deeper folders are no broad target by name.
    EXPECT_EQ(BroadTargetOf("/usr/share/doc", "/nonexistent-home"), BroadTarget::None);
}

TEST(BroadTarget, HomeFromTheArgumentOrTheEnvironment)
{
    TempDir dir;
    const std::string home = dir.MakeDir("carol");
    EXPECT_EQ(BroadTargetOf(home, home), BroadTarget::Home);
    EXPECT_EQ(BroadTargetOf(home + "/", home), BroadTarget::Home);
    EXPECT_EQ(BroadTargetOf(dir.MakeDir("carol/docs"), home), BroadTarget::None);
    ScopedEnv homeEnv("HOME", home);
    EXPECT_EQ(BroadTargetOf(home), BroadTarget::Home);
}

TEST(BroadTarget, LinksFilesAndMissingPathsAreNone)
{
    TempDir dir;
    const std::string home = dir.MakeDir("dave");
    // Wiping a link removes the link alone, whatever it leads to.
    ASSERT_EQ(::symlink("/usr", (dir / "to-usr").c_str()), 0);
    ASSERT_EQ(::symlink(home.c_str(), (dir / "to-home").c_str()), 0);
    EXPECT_EQ(BroadTargetOf(dir / "to-usr", home), BroadTarget::None);
    EXPECT_EQ(BroadTargetOf(dir / "to-home", home), BroadTarget::None);
    EXPECT_EQ(BroadTargetOf(dir.WriteFile("file", "x"), home), BroadTarget::None);
    EXPECT_EQ(BroadTargetOf(dir / "missing", home), BroadTarget::None);
    EXPECT_EQ(BroadTargetOf("", home), BroadTarget::None);
    EXPECT_EQ(BroadTargetOf(dir.Path(), home), BroadTarget::None);
}

TEST(BroadTarget, MountPoints)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    const std::string mnt = dir.MakeDir("mnt");
    if (::mount("vz-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(BroadTargetOf(mnt, "/nonexistent-home"), BroadTarget::MountPoint);
    // A home folder that is a mount point is told as the home folder.
    EXPECT_EQ(BroadTargetOf(mnt, mnt), BroadTarget::Home);
    ::umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_EQ(BroadTargetOf(mnt, "/nonexistent-home"), BroadTarget::None);
}

} // namespace
} // namespace vz::test
