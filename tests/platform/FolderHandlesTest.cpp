// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderHandles.h"
#include "platform/FolderHandlesInternal.h"
#include "FileTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace vz::test {
namespace {

// ---------------------------------------------------------------- existence

TEST(FileExistsTest, TellsKindsWithoutFollowingLinks)
{
    // Each entry is made in a fresh temporary folder, so every kind is covered: a file, a folder,
    // links to each, a link whose target is never created, and a FIFO.
    TempDir dir;
    dir.WriteFile("file", "x");
    dir.MakeDir("folder");
    MakeLink(dir / "file", dir / "link-to-file");
    MakeLink(dir / "folder", dir / "link-to-folder");
    MakeLink(dir / "nowhere", dir / "dangling");
    MakeFifo(dir / "fifo");

    // file is the expected FileExists answer and folder the expected DirectoryExists answer. The
    // table shows that FileExists is true for any existing entry that is not a folder, because
    // links are judged as links and never followed.
    struct Case {
        std::string path;
        bool file;
        bool folder;
    };
    // A trailing slash on a folder still finds the folder. "file/below" is refused because a
    // regular file cannot hold entries. The empty path matches nothing rather than the current
    // folder.
    const Case cases[] = {
        {dir / "file", true, false},
        {dir / "folder", false, true},
        {dir / "folder/", false, true},
        {dir / "link-to-file", true, false},
        {dir / "link-to-folder", true, false},
        {dir / "dangling", true, false},
        {dir / "fifo", true, false},
        {dir / "missing", false, false},
        {dir / "file/below", false, false},
        {"", false, false},
    };
    // Streaming the path into each expectation makes a failure name the case it came from.
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
    }
}

// ---------------------------------------------------------------- rename

struct RenameCase {
    // name becomes part of the gtest instance name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // setup fills the fresh TempDir before the rename; from and to are names relative to that
    // folder.
    std::function<void(const TempDir&)> setup;
    const char* from;
    const char* to;
    // true means the call returns 0 and the tree shows from moved to to. false means the call
    // fails and the tree is left exactly as it was.
    bool renamed;
};

// The cases pin the rule: a rename succeeds only when the target name is free and its parent
// folder exists. Any existing entry at the target blocks it, even an empty folder or a dangling
// link. Links and FIFOs are moved as themselves, not what they point to.
const RenameCase kRenameCases[] = {
    {"FileToFreeName", [](const TempDir& d) { d.WriteFile("a", "A"); }, "a", "b", true},
    {"FileIntoOtherFolder", [](const TempDir& d) { d.WriteFile("a", "A"); d.MakeDir("d"); }, "a", "d/a", true},
    {"FileOntoFile", [](const TempDir& d) { d.WriteFile("a", "A"); d.WriteFile("b", "B"); }, "a", "b", false},
    {"FileOntoEmptyFolder", [](const TempDir& d) { d.WriteFile("a", "A"); d.MakeDir("b"); }, "a", "b", false},
    {"FileOntoDanglingLink", [](const TempDir& d) { d.WriteFile("a", "A"); MakeLink("nowhere", d / "b"); },
     "a", "b", false},
    {"FileOntoLinkToFolder",
     [](const TempDir& d) { d.WriteFile("a", "A"); d.MakeDir("f"); MakeLink("f", d / "b"); }, "a", "b", false},
    {"FolderToFreeName", [](const TempDir& d) { d.WriteFile("a/x", "X"); d.WriteFile("a/sub/y", "Y"); },
     "a", "c", true},
    {"EmptyFolderOntoEmptyFolder", [](const TempDir& d) { d.MakeDir("a"); d.MakeDir("b"); }, "a", "b", false},
    {"FolderOntoEmptyFolder", [](const TempDir& d) { d.WriteFile("a/x", "X"); d.MakeDir("b"); }, "a", "b", false},
    {"FolderOntoFile", [](const TempDir& d) { d.MakeDir("a"); d.WriteFile("b", "B"); }, "a", "b", false},
    {"FolderIntoItself", [](const TempDir& d) { d.WriteFile("a/x", "X"); }, "a", "a/b", false},
    {"LinkToFreeName", [](const TempDir& d) { d.WriteFile("t", "T"); MakeLink("t", d / "a"); }, "a", "b", true},
    {"LinkToFolderToFreeName", [](const TempDir& d) { d.WriteFile("f/x", "X"); MakeLink("f", d / "a"); },
     "a", "b", true},
    {"DanglingLinkToFreeName", [](const TempDir& d) { MakeLink("nowhere", d / "a"); }, "a", "b", true},
    {"FifoToFreeName", [](const TempDir& d) { MakeFifo(d / "a"); }, "a", "b", true},
    {"MissingSource", [](const TempDir& d) { d.WriteFile("other", "O"); }, "a", "b", false},
    {"MissingTargetFolder", [](const TempDir& d) { d.WriteFile("a", "A"); }, "a", "no/b", false},
};

// gtest finds PrintTo by argument-dependent lookup, so reports show the case name instead of a
// byte dump of a struct holding a std::function.
void PrintTo(const RenameCase& c, std::ostream* os)
{
    *os << c.name;
}

using RenameParam = std::tuple<RenameCase, detail::RenameStrategy>;

// Every case, with the native rename and with its fallback.
auto RenameCasesBothWays()
{
    // Combine forms the cross product: the 17 cases times the two strategies give 34 test
    // instances.
    return ::testing::Combine(::testing::ValuesIn(kRenameCases),
                              ::testing::Values(detail::RenameStrategy::Native, detail::RenameStrategy::Fallback));
}

// For example, FileOntoFile run with the fallback becomes "FileOntoFile_Fallback". Instance names
// stay unique only as long as case names differ.
std::string RenameCaseName(const ::testing::TestParamInfo<RenameParam>& info)
{
    return std::string(std::get<0>(info.param).name)
           + (std::get<1>(info.param) == detail::RenameStrategy::Native ? "_Native" : "_Fallback");
}

// ---------------------------------------------------------------- delete by path

TEST(DeleteTest, RemovesNamesNotWhatLinksPointTo)
{
    TempDir dir;
    dir.WriteFile("target", "T");
    dir.WriteFile("full/x", "X");
    dir.MakeDir("empty");
    MakeLink("target", dir / "file-link");
    MakeLink("empty", dir / "folder-link");

    // Deleting a link removes only the link; the file it named must still read "T".
    EXPECT_TRUE(DeleteFile(dir / "file-link"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T");
    EXPECT_TRUE(DeleteFile(dir / "folder-link"));
    EXPECT_TRUE(DirectoryExists(dir / "empty"));

    // DeleteFile returns false for a folder, even an empty one. It also returns false for a
    // missing name and for an empty path.
    EXPECT_FALSE(DeleteFile(dir / "empty"));
    EXPECT_FALSE(DeleteFile(dir / "missing"));
    EXPECT_FALSE(DeleteFile(""));

    EXPECT_TRUE(DeleteFile(dir / "target"));
    // The snapshot covers the whole tree, so it also shows that nothing beyond the deleted names
    // was touched.
    EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"empty", "folder"}, {"full", "folder"}, {"full/x", "file X"}}));
}

// ---------------------------------------------------------------- read-only

TEST(ClearReadOnlyAtTest, GivesTheOwnerBackWhatRemovalNeeds)
{
    struct Case {
        const char* name;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // From the table: a file's owner gains write, and a folder's owner gains write and search.
    // Group and other bits are left alone, and special bits survive. For example, 04555 becomes
    // 04755, and 0600 on a folder becomes 0700. Modes that already allow removal stay unchanged.
    const Case cases[] = {
        {"read-only file", false, 0444, 0644},
        {"owner-only read file", false, 0400, 0600},
        {"file without any permission", false, 0000, 0600},
        {"write-only file", false, 0200, 0600},
        {"writable file", false, 0640, 0640},
        {"set-user-id file", false, 04555, 04755},
        {"read-only folder", true, 0555, 0755},
        {"folder without any permission", true, 0000, 0700},
        {"write-only folder", true, 0200, 0700},
        {"unsearchable folder", true, 0600, 0700},
        {"full folder", true, 0750, 0750},
    };
    // One folder serves every case; each case uses its own name, so entries never collide.
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = c.folder ? dir.MakeDir(c.name) : dir.WriteFile(c.name, "x");
        // Only entries directly in dir are changed, so later cases never need to enter a folder
        // that an earlier case left without permissions.
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        ClearReadOnlyAt(AT_FDCWD, path);
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
    }
    // A missing or empty name must leave everything as it is and return without harm.
    ClearReadOnlyAt(AT_FDCWD, dir / "missing");
    ClearReadOnlyAt(AT_FDCWD, "");
}

TEST(ClearReadOnlyAtTest, LeavesWhatALinkPointsToAlone)
{
    TempDir dir;
    const std::string file = dir.WriteFile("file", "x");
    const std::string folder = dir.MakeDir("folder");
    // Both targets start without owner write, so any change made through a link would show in
    // their modes.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    MakeLink(file, dir / "file-link");
    MakeLink(folder, dir / "folder-link");

    ClearReadOnlyAt(AT_FDCWD, dir / "file-link");
    ClearReadOnlyAt(AT_FDCWD, dir / "folder-link");

    // The u suffix keeps the comparison with mode_t unsigned.
    EXPECT_EQ(ModeOf(file), 0444u);
    EXPECT_EQ(ModeOf(folder), 0500u);
}

// ---------------------------------------------------------------- folder handles

class RenameAtTest : public ::testing::TestWithParam<RenameParam> {};

// The same cases inside a folder handle, both ways.
TEST_P(RenameAtTest, NeverReplacesAnExistingNameInsideTheFolder)
{
    const auto& [c, strategy] = GetParam();
    TempDir dir;
    c.setup(dir);
    // The snapshot is taken before the handle is opened, so a refused rename can be compared with
    // an untouched tree.
    const Snapshot before = SnapshotOf(dir);
    const UniqueFd folder = OpenForTest(dir.Path());

    // The call returns 0 or an errno value, which is why strerror can describe it in the failure
    // message.
    const int error = detail::RenameNoReplaceAt(folder.Get(), c.from, c.to, strategy);

    EXPECT_EQ(error == 0, c.renamed) << std::strerror(error);
    // Renamed derives the expected tree from before by moving the entry from one name to the
    // other.
    EXPECT_EQ(SnapshotOf(dir), c.renamed ? Renamed(before, c.from, c.to) : before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameAtTest, RenameCasesBothWays(), RenameCaseName);

TEST(FolderHandleTest, OpensFoldersByNameButNeverThroughALink)
{
    TempDir dir;
    dir.WriteFile("folder/inner", "x");
    dir.WriteFile("file", "x");
    MakeLink("folder", dir / "link");
    const UniqueFd top = OpenForTest(dir.Path());

    struct Case {
        const char* name;
        int error;  // 0: opened
    };
    // error 0 means the name must open. Each other value is the errno that OpenFolderAt must
    // report through its out-parameter.
    const Case cases[] = {{"folder", 0}, {"link", ELOOP}, {"file", ENOTDIR}, {"missing", ENOENT}, {"", ENOENT}};
    for (const Case& c : cases) {
        int error = 0;
        const UniqueFd fd = OpenFolderAt(top.Get(), c.name, &error);
        EXPECT_EQ(fd.IsOpen(), c.error == 0) << c.name;
        // A link under the name is refused as a link or as no folder.
        if (c.error == ELOOP) {
            // Depending on how the open refuses to follow a final link, the kernel reports ELOOP
            // or ENOTDIR, so both are accepted.
            EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << c.name << ": " << std::strerror(error);
        } else if (c.error != 0) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }

    // ".." is the folder above.
    const UniqueFd folder = OpenFolderAt(top.Get(), "folder", nullptr);
    // ".." is resolved from the subfolder's handle and must land on the top folder itself.
    const UniqueFd up = OpenFolderAt(folder.Get(), "..", nullptr);
    EntryInfo upInfo;
    EntryInfo topInfo;
    // An empty name makes InspectAt describe the handle's own folder.
    ASSERT_EQ(InspectAt(up.Get(), "", upInfo), 0);
    ASSERT_EQ(InspectAt(top.Get(), "", topInfo), 0);
    EXPECT_TRUE(SameFile(upInfo, topInfo));

    // The path of a listed entry's folder is taken as the user wrote it,
    // links included.
    int error = 0;
    // Unlike OpenFolderAt, OpenFolderPath follows links along the path, so dir/link reaches the
    // folder and its entry "inner" is found.
    const UniqueFd throughLink = OpenFolderPath(dir / "link", &error);
    ASSERT_TRUE(throughLink.IsOpen()) << std::strerror(error);
    EXPECT_EQ(::faccessat(throughLink.Get(), "inner", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    // A regular file at the end of the path gives ENOTDIR, and an empty path gives ENOENT, as with
    // OpenFolderAt.
    EXPECT_FALSE(OpenFolderPath(dir / "file", &error).IsOpen());
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(OpenFolderPath("", &error).IsOpen());
    EXPECT_EQ(error, ENOENT);
}

// A handle stays on its folder when the folder is moved and a link put in its
// place: names looked up through it are found in the folder it holds.
TEST(FolderHandleTest, StaysOnItsFolderWhenTheNameIsSwappedForALink)
{
    TempDir dir;
    TempDir outside;
    dir.WriteFile("folder/name", "inside");
    outside.WriteFile("name", "outside");
    // The handle must be taken before the swap; it then refers to the folder, not to its name.
    const UniqueFd folder = OpenFolderPath(dir / "folder", nullptr);
    ASSERT_TRUE(folder.IsOpen());
    // The folder moves to "moved", and a link to the outside folder takes the old name.
    ASSERT_EQ(::rename((dir / "folder").c_str(), (dir / "moved").c_str()), 0);
    MakeLink(outside.Path(), dir / "folder");

    // DeleteAt resolves "name" inside the folder the handle holds, now at moved/name, not through
    // the new link.
    EXPECT_EQ(DeleteAt(folder.Get(), "name"), 0);

    EXPECT_EQ(ReadFileBytes(outside / "name"), "outside");
    EXPECT_FALSE(FileExists(dir / "moved/name"));
}

TEST(FolderHandleTest, ListsEveryNameAndKeepsTheHandleUsable)
{
    TempDir dir;
    // Names that begin with dots must be listed, while "." and ".." must not be.
    dir.WriteFile("list/file", "x");
    dir.WriteFile("list/.hidden", "x");
    dir.WriteFile("list/..dots", "x");
    dir.WriteFile("list/sub/inner", "x");
    MakeLink("sub", dir / "list/link");
    MakeFifo(dir / "list/fifo");
    const UniqueFd folder = OpenForTest(dir / "list");

    // Listing order depends on the file system, so entries are reduced to name and kind pairs and
    // sorted before comparing.
    const auto sorted = [](std::vector<DirEntry> entries) {
        std::vector<std::pair<std::string, EntryKind>> seen;
        for (const DirEntry& e : entries)
            seen.emplace_back(e.name, e.kind);
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    // The expected order is bytewise, so "..dots" sorts before ".hidden" because '.' precedes 'h'.
    const std::vector<std::pair<std::string, EntryKind>> expected = {
        {"..dots", EntryKind::RegularFile}, {".hidden", EntryKind::RegularFile}, {"fifo", EntryKind::Other},
        {"file", EntryKind::RegularFile},   {"link", EntryKind::Symlink},        {"sub", EntryKind::Directory},
    };
    // The second listing through the same handle must see every name again, so ListFolder must
    // start from the beginning each time.
    for (int round = 0; round < 2; ++round) {  // a second listing starts over
        const auto entries = ListFolder(folder.Get(), nullptr);
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(sorted(*entries), expected) << "round " << round;
    }
    // After both listings the caller's descriptor must still resolve names.
    EXPECT_EQ(::faccessat(folder.Get(), "file", F_OK, AT_SYMLINK_NOFOLLOW), 0) << "the handle was closed";

    int error = 0;
    // A descriptor of -1 yields no listing and EBADF in the out-parameter.
    EXPECT_FALSE(ListFolder(-1, &error).has_value());
    EXPECT_EQ(error, EBADF);
    // The handle from OpenFolderPath must not be listable, as the expectation message says.
    const UniqueFd pathOnly = OpenFolderPath(dir / "list", nullptr);
    EXPECT_FALSE(ListFolder(pathOnly.Get(), &error).has_value()) << "a path handle cannot be read";
}

TEST(FolderHandleTest, DeletesAndRemovesNamesNotWhatLinksPointTo)
{
    TempDir dir;
    dir.WriteFile("target", "T");
    dir.WriteFile("full/x", "X");
    dir.MakeDir("empty");
    MakeLink("target", dir / "file-link");
    MakeLink("empty", dir / "folder-link");
    const UniqueFd folder = OpenForTest(dir.Path());

    EXPECT_EQ(DeleteAt(folder.Get(), "file-link"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T");
    // RemoveDirAt does not follow a link to a folder; it reports ENOTDIR, and DeleteAt then
    // removes the link itself.
    EXPECT_EQ(RemoveDirAt(folder.Get(), "folder-link"), ENOTDIR);
    EXPECT_EQ(DeleteAt(folder.Get(), "folder-link"), 0);
    EXPECT_TRUE(DirectoryExists(dir / "empty"));
    // DeleteAt refuses a folder with EISDIR, and RemoveDirAt refuses a folder that still holds
    // entries with ENOTEMPTY.
    EXPECT_EQ(DeleteAt(folder.Get(), "empty"), EISDIR);
    EXPECT_EQ(RemoveDirAt(folder.Get(), "full"), ENOTEMPTY);
    EXPECT_EQ(RemoveDirAt(folder.Get(), "target"), ENOTDIR);
    EXPECT_EQ(DeleteAt(folder.Get(), "missing"), ENOENT);
    EXPECT_EQ(DeleteAt(folder.Get(), ""), ENOENT);
    EXPECT_EQ(RemoveDirAt(folder.Get(), ""), ENOENT);
    // An empty name on either side of RenameAt gives ENOENT.
    EXPECT_EQ(RenameAt(folder.Get(), "", "new"), ENOENT);
    EXPECT_EQ(RenameAt(folder.Get(), "full", ""), ENOENT);
    EXPECT_EQ(RemoveDirAt(folder.Get(), "empty"), 0);
    // The link targets and the non-empty folder survive; only the names removed above are gone.
    EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"full", "folder"}, {"full/x", "file X"}, {"target", "file T"}}));
}

TEST(FolderHandleTest, ClearReadOnlyAtGivesBackWhatRemovalNeedsAndLeavesLinkTargetsAlone)
{
    TempDir dir;
    const std::string file = dir.WriteFile("file", "x");
    const std::string folder = dir.MakeDir("folder");
    const std::string outside = dir.WriteFile("outside", "x");
    // Expected afterwards: 0400 becomes 0600 and 0500 becomes 0700, matching the path-based cases.
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    ASSERT_EQ(::chmod(outside.c_str(), 0444), 0);
    MakeLink(outside, dir / "link");
    const UniqueFd top = OpenForTest(dir.Path());

    ClearReadOnlyAt(top.Get(), "file");
    EntryInfo known;
    // The folder's inspected info is passed as the optional third argument, and the result must
    // match the call made without it.
    ASSERT_EQ(InspectAt(top.Get(), "folder", known), 0);
    ClearReadOnlyAt(top.Get(), "folder", &known);
    // The link's target outside keeps 0444, and the missing name must change nothing.
    ClearReadOnlyAt(top.Get(), "link");
    ClearReadOnlyAt(top.Get(), "missing");

    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(outside), 0444u);
}

TEST(InspectAtTest, TellsKindAndIdentityWithoutFollowingLinks)
{
    TempDir dir;
    dir.WriteFile("file", "x");
    dir.MakeDir("folder");
    MakeLink("folder", dir / "link");
    MakeFifo(dir / "fifo");
    // A hard link gives the file a second name, so both names share one inode and the link count
    // is 2.
    ASSERT_EQ(::link((dir / "file").c_str(), (dir / "second-name").c_str()), 0);
    const UniqueFd top = OpenForTest(dir.Path());

    const std::pair<const char*, EntryKind> kinds[] = {{"file", EntryKind::RegularFile},
                                                       {"folder", EntryKind::Directory},
                                                       {"link", EntryKind::Symlink},
                                                       {"fifo", EntryKind::Other}};
    // self describes the top folder; each entry is compared with it to show that none is on
    // another mount.
    EntryInfo self;
    ASSERT_EQ(InspectAt(top.Get(), "", self), 0);
    for (const auto& [name, kind] : kinds) {
        EntryInfo info;
        ASSERT_EQ(InspectAt(top.Get(), name, info), 0) << name;
        struct stat st {};
        // lstat does not follow links, so for "link" the expected identity and mode are the link's
        // own.
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(info.kind, kind) << name;
        // FileId is the pair of device and inode.
        EXPECT_EQ(info.id, (FileId{st.st_dev, st.st_ino})) << name;
        EXPECT_EQ(info.mode, st.st_mode) << name;
        EXPECT_FALSE(info.mountRoot) << name;
        EXPECT_FALSE(IsOtherMount(self, info)) << name;
    }
    EntryInfo file;
    EntryInfo second;
    ASSERT_EQ(InspectAt(top.Get(), "file", file), 0);
    ASSERT_EQ(InspectAt(top.Get(), "second-name", second), 0);
    EXPECT_EQ(file.links, 2u);
    EXPECT_TRUE(SameFile(file, second));
    EntryInfo missing;
    EXPECT_EQ(InspectAt(top.Get(), "missing", missing), ENOENT);
}

// A bind mount of a folder of the same file system has the device of its
// surroundings: only its mount tells it apart.
TEST(InspectAtTest, TellsABindMountOfTheSameFileSystem)
{
    TempDir dir;
    TempDir outside;
    outside.WriteFile("kept", "x");
    const std::string target = dir.MakeDir("mnt");
    // The skip comes after both TempDirs exist, so their cleanup runs either way.
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    if (::mount(outside.Path().c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount(2) is refused here: " << std::strerror(errno);
    const UniqueFd top = OpenForTest(dir.Path());
    EntryInfo self;
    EntryInfo mounted;
    const int selfError = InspectAt(top.Get(), "", self);
    // Both inspections happen before umount2, and the results are asserted only afterwards, so a
    // failing ASSERT cannot return early and leave the bind mount in place.
    const int mountedError = InspectAt(top.Get(), "mnt", mounted);
    ::umount2(target.c_str(), MNT_DETACH);

    ASSERT_EQ(selfError, 0);
    ASSERT_EQ(mountedError, 0);
    // A bind mount keeps the device number, so only mountRoot and the mount comparison can tell
    // the mount apart.
    EXPECT_EQ(mounted.id.device, self.id.device) << "the same file system";
    EXPECT_TRUE(mounted.mountRoot);
    EXPECT_TRUE(IsOtherMount(self, mounted));
}

TEST(InspectAtTest, SameFileAndOtherMountCompareWhatTheKernelTold)
{
    // The helper builds an EntryInfo from the given kind, device, inode, mount id and mount-root
    // flag, with every other field left at its default.
    const auto entry = [](EntryKind kind, dev_t device, ino_t inode, std::uint64_t mount, bool root) {
        EntryInfo info;
        info.kind = kind;
        info.id = {device, inode};
        info.mountId = mount;
        info.mountRoot = root;
        return info;
    };
    // The reference folder has device 1, inode 10 and mount id 5, and is not a mount root.
    const EntryInfo folder = entry(EntryKind::Directory, 1, 10, 5, false);
    struct Case {
        const char* name;
        EntryInfo entry;
        bool otherMount;
    };
    // Rules shown by the table: a known mount id decides, and a different id or a mount root means
    // another mount, whatever the device. With mount id 0 (unknown), only a folder on another
    // device counts as another mount.
    const Case cases[] = {
        {"same mount", entry(EntryKind::Directory, 1, 11, 5, false), false},
        {"mount root", entry(EntryKind::Directory, 1, 11, 5, true), true},
        {"other mount, same device (bind mount)", entry(EntryKind::Directory, 1, 11, 6, false), true},
        {"same mount, other device (a subvolume)", entry(EntryKind::Directory, 2, 11, 5, false), false},
        {"mount unknown, other device", entry(EntryKind::Directory, 2, 11, 0, false), true},
        {"mount unknown, file on another device (an overlay)", entry(EntryKind::RegularFile, 2, 11, 0, false), false},
        {"mount unknown, same device", entry(EntryKind::Directory, 1, 11, 0, false), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOtherMount(folder, c.entry), c.otherMount) << c.name;

    EntryInfo a = entry(EntryKind::Directory, 1, 10, 5, false);
    EntryInfo b = a;
    EXPECT_TRUE(SameFile(a, b));
    // Once both entries have known birth times, differing times make them different files even
    // with the same device and inode.
    a.hasBirth = b.hasBirth = true;
    a.birthSeconds = 100;
    b.birthSeconds = 200;
    EXPECT_FALSE(SameFile(a, b)) << "an inode number given to a new folder";
    b.hasBirth = false;
    EXPECT_TRUE(SameFile(a, b)) << "creation times are compared only when both are known";
    b.id.inode = 11;
    EXPECT_FALSE(SameFile(a, b));
}

// ---------------------------------------------------------------- mount points

TEST(MountPoint, TheRootAndProcAreOnesAndAPlainFolderOrFileIsNot)
{
    // The root folder and /proc are expected to be mount points wherever these tests run.
    EXPECT_TRUE(IsMountPoint("/"));
    EXPECT_TRUE(IsMountPoint("/proc"));
    TempDir dir;
    EXPECT_FALSE(IsMountPoint(dir.Path()));
    EXPECT_FALSE(IsMountPoint(dir.WriteFile("f", "x")));
    EXPECT_FALSE(IsMountPoint(dir / "missing"));
    // An empty name is not taken as the current folder, so it is not a mount point.
    EXPECT_FALSE(IsMountPoint("")) << "an empty name is not the current folder";
    // A link to a mount point is a link, not a mount point.
    ASSERT_EQ(::symlink("/proc", (dir / "link").c_str()), 0);
    // IsMountPoint must not follow the link to /proc.
    EXPECT_FALSE(IsMountPoint(dir / "link"));
}

TEST(MountPoint, ABindMountOfTheSameFileSystemIsOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    TempDir dir;
    const std::string source = dir.MakeDir("source");
    const std::string target = dir.MakeDir("target");
    // A failed mount skips the test instead of failing it, since some environments refuse mount(2)
    // even to root.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind mount here: " << ::strerrordesc_np(errno);
    // The target becomes the mount point; the source it shows stays an ordinary folder.
    EXPECT_TRUE(IsMountPoint(target));
    EXPECT_FALSE(IsMountPoint(source));
    ::umount2(target.c_str(), MNT_DETACH);

    // A file bound over another file has no folder of its own to compare
    // with: the kernel's word alone tells it.
    const std::string file = dir.WriteFile("file", "x");
    const std::string over = dir.WriteFile("over", "y");
    // ASSERT is used here because a failed bind leaves nothing to unmount.
    ASSERT_EQ(::mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr), 0) << ::strerrordesc_np(errno);
    // The bound-over name counts as a mount point, while the file that supplies it does not.
    EXPECT_TRUE(IsMountPoint(over));
    EXPECT_FALSE(IsMountPoint(file));
    ::umount2(over.c_str(), MNT_DETACH);
}

} // namespace
} // namespace vz::test
