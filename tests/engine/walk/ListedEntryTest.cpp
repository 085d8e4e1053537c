// SPDX-License-Identifier: GPL-3.0-or-later
// A list entry as the shredder opens it: once, every check on what was opened;
// what is not a file to overwrite refused untouched with its reason; names
// that someone else removed during a walk taken as done.

#include "engine/ShredderFixture.h"

#include <sys/sysmacros.h>

#include <filesystem>

namespace vz::test {
namespace {

// ---- a listed path is resolved once ---------------------------------------------

// A folder in the middle of the listed path is swapped for a link to another
// folder right after the entry is named (as the status text tells), in
// another process: what the link leads to holds a file of the same name,
// which must come out untouched, and the file that was listed goes.
TEST_F(ShredderTest, AFolderOfTheListedPathSwappedForALinkLeadsNowhereElse)
{
    const std::string listed = dir.WriteFile("in/mid/f", "listed");
    const std::string outside = dir.WriteFile("out/f", "outside");
    bool swapped = false;
    host.onStatus = [&](const std::string& text) {
        if (!swapped && text == "Wiping " + listed)
            swapped = SwapFolderForLink(dir / "in/mid", dir / "out");
    };

    EXPECT_TRUE(shredder.ShredFile(listed, 1));

    ASSERT_TRUE(swapped);
    EXPECT_EQ(ReadFileBytes(outside), "outside");
    EXPECT_FALSE(Exists(dir / "in/mid.old/f"));
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"f"});
    EXPECT_EQ(state.WipedCount, 1);
}

// ---- what is not a file to overwrite ----------------------------------------------

struct RefusalCase {
    const char* title;
    // Makes the entry under dir; returns its path, or "" with why it cannot be made here.
    std::function<std::string(TempDir&, std::string&)> make;
    bool folder;
    FailedStep step;
    const char* words;  // in the reason
};

// The bind mount a case made, taken away after it.
std::optional<std::string> boundFile;

class ListedRefusalTest : public ShredderTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void TearDown() override
    {
        if (boundFile)
            ::umount2(boundFile->c_str(), MNT_DETACH);
        boundFile.reset();
    }
};

std::string DeviceNode(TempDir& dir, std::string& skip, mode_t kind, unsigned major, unsigned minor)
{
    const std::string path = dir / "node";
    if (::mknod(path.c_str(), kind | 0600, makedev(major, minor)) != 0)
        skip = std::string("mknod is refused here: ") + std::strerror(errno);
    return skip.empty() ? path : std::string();
}

std::string BoundFile(TempDir& dir, std::string& skip)
{
    const std::string source = dir.WriteFile("source/elsewhere", "kept elsewhere");
    const std::string target = dir.WriteFile("listed/file", "");
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        skip = std::string("mount(2) is refused here: ") + std::strerror(errno);
        return {};
    }
    boundFile = target;
    return target;
}

// The entry is left as it is, the usual box comes, and the reason beside it
// says why, never a bare "refused.".
TEST_P(ListedRefusalTest, IsLeftUntouchedWithItsReason)
{
    const RefusalCase& c = GetParam();
    std::string skip;
    const std::string path = c.make(dir, skip);
    if (path.empty())
        GTEST_SKIP() << skip;
    const TreeSnapshot before = SnapshotOf(dir.Path());
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(c.folder ? shredder.ShredFolder(path) : shredder.ShredFile(path, 3));

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(c.folder ? FolderUnable(path) : Unable(path),
                                                         "Information", kInformation)});
    ASSERT_EQ(host.failures.size(), 1u);
    const std::string& reason = host.failures[0].second;
    EXPECT_EQ(reason.rfind("refused: ", 0), 0u) << reason;
    EXPECT_NE(reason, "refused.");
    EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
    EXPECT_EQ(SnapshotOf(dir.Path()), before);
    EXPECT_EQ(state.WipedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ListedRefusalTest,
    ::testing::Values(
        // The numbers of the first loop device, in a folder of the test's own.
        RefusalCase{"BlockDevice",
                    [](TempDir& d, std::string& skip) { return DeviceNode(d, skip, S_IFBLK, 7, 0); }, false,
                    FailedStep::RefusedDevice, "a device: its content is not overwritten; use a disk-wiping tool"},
        RefusalCase{"CharacterDevice",
                    [](TempDir& d, std::string& skip) { return DeviceNode(d, skip, S_IFCHR, 1, 3); }, false,
                    FailedStep::RefusedDevice, "a device: its content is not overwritten; use a disk-wiping tool"},
        RefusalCase{"BindMountedFile",
                    [](TempDir& d, std::string& skip) { return BoundFile(d, skip); },
                    false, FailedStep::RefusedMount, "/source/elsewhere"},
        RefusalCase{"DotName", [](TempDir& d, std::string&) { return d.MakeDir("tree") + "/."; }, true,
                    FailedStep::RefusedDotName, "\".\" or \"..\""},
        RefusalCase{"DotDotName", [](TempDir& d, std::string&) { return d.MakeDir("tree/sub") + "/.."; }, true,
                    FailedStep::RefusedDotName, "\".\" or \"..\""},
        RefusalCase{"RootThroughALink",
                    [](TempDir& d, std::string&) {
                        EXPECT_EQ(::symlink("/", (d / "root-link").c_str()), 0);
                        return d / "root-link/";
                    },
                    true, FailedStep::RefusedRoot, "the root folder"}),
    [](const auto& info) { return std::string(info.param.title); });

// The count of the summary is of the files whose content was overwritten: a
// link, a FIFO or a socket inside a folder goes, but is no file wiped.
TEST_F(ShredderTest, OnlyRegularFilesCountAsWiped)
{
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/a", "a");
    dir.WriteFile("tree/sub/b", "b");
    ASSERT_EQ(::symlink("a", (root + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(state.WipedCount, 2);
}

// ---- names removed by someone else during a walk ----------------------------------

struct VanishedCase {
    const char* title;
    const char* sibling;  // made under the tree; a folder when it ends in '/'
};

class VanishedNameTest : public ShredderTest, public ::testing::WithParamInterface<VanishedCase> {};

// As the walk starts the first of the tree's names, every other name of the
// tree is removed by someone else: each is done when its turn comes, with no
// box and no failure, and the tree goes.
TEST_P(VanishedNameTest, IsDoneWithoutABox)
{
    const std::string root = dir.MakeDir("tree");
    const std::string sibling = GetParam().sibling;
    for (const char* name : {"a", "b"})
        dir.WriteFile(std::string("tree/") + name, name);
    if (sibling.back() == '/')
        dir.WriteFile("tree/" + sibling + "inner", "inner");
    else
        dir.WriteFile("tree/" + sibling, "sibling");
    std::string first;
    host.onStatus = [&](const std::string& text) {
        if (!first.empty() || text.rfind("Wiping " + root + "/", 0) != 0)
            return;
        first = text.substr(("Wiping " + root + "/").size());
        for (const std::string& name : Names(root))
            if (name != first)
                std::filesystem::remove_all(root + "/" + name);
    };

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    EXPECT_TRUE(host.failures.empty());
    EXPECT_FALSE(Exists(root));
    EXPECT_LE(state.WipedCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Siblings, VanishedNameTest,
                         ::testing::Values(VanishedCase{"File", "c"}, VanishedCase{"Folder", "sub/"}),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
} // namespace vz::test
