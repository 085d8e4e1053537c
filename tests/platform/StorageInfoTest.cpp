// SPDX-License-Identifier: GPL-3.0-or-later
// Where a path's data lives: the answer of statfs and a sysfs tree, given as
// a table of fakes, and the real thing on loop images (Btrfs, ext4) and real
// mounts when the machine lets this test make them.

#include "platform/StorageInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FolderHandles.h"
#include "support/LoopMount.h"
#include "support/ScratchMount.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

using ::testing::HasSubstr;
using Layout = StoragePlace::Layout;

// ---------------------------------------------------------------------------
// A fake sysfs: a whole disk that spins, one that does not, and a partition
// of each, laid out (with links) the way the kernel lays them out.

class FakeSysfs {
public:
    // Builds the tree under a fresh temporary folder: each disk gets
    // devices/<name>/queue/rotational, and each partition is a folder inside its disk's folder
    // with a partition file but no queue of its own. The cases show that a partition must take its
    // disk's answer: 8:1 (sda1) reads as spinning through sda's "1", and 259:2 (nvme0n1p2) reads
    // as not spinning through nvme0n1's "0".
    FakeSysfs()
    {
        Disk("sda", "8:0", "1\n");
        Partition("sda", "sda1", "8:1");
        Disk("nvme0n1", "259:0", "0\n");
        Partition("nvme0n1", "nvme0n1p2", "259:2");
        // Device 7:9 backs the UnreadableAnswer case, which expects no rotational answer at all
        // rather than a guess.
        Disk("broken", "7:9", "x\n");  // an answer that is neither 0 nor 1
        // A plain folder, not a link, with no queue below it; the DeviceWithoutQueue case (11:0)
        // expects no rotational answer.
        dir_.MakeDir("dev/block/11:0");  // a device without a queue (no answer)
    }
    // Handed to StorageInfo as the sysfs root, so lookups go to this fake tree instead of the
    // machine's.
    std::string Root() const { return dir_.Path(); }

private:
    // The link is relative: from dev/block, ../../devices/<name> resolves to the disk's folder,
    // the same shape the kernel uses.
    void Disk(const std::string& name, const std::string& number, const std::string& rotational)
    {
        dir_.WriteFile("devices/" + name + "/queue/rotational", rotational);
        Link("../../devices/" + name, "dev/block/" + number);
    }
    // The partition's link points into its disk's folder, so the disk's queue sits one level up
    // from the partition.
    void Partition(const std::string& disk, const std::string& name, const std::string& number)
    {
        dir_.WriteFile("devices/" + disk + "/" + name + "/partition", "1\n");
        Link("../../devices/" + disk + "/" + name, "dev/block/" + number);
    }
    // The folder is made before every link because a link cannot be created in a folder that does
    // not exist yet; streaming the name shows which link failed.
    void Link(const std::string& target, const std::string& name)
    {
        dir_.MakeDir("dev/block");
        EXPECT_EQ(::symlink(target.c_str(), (dir_ / name).c_str()), 0) << name;
    }

    // Owns the whole fake tree; TempDir removes it when the fixture goes.
    TempDir dir_;
};

// One row of the fake table: the facts the injected reader hands back (nullopt: the handle could
// not be looked at), then the layout, drive answer and caveat fragments StorageInfo must derive
// from them.
struct FakeCase {
    const char* name;
    std::optional<StorageFacts> facts;
    Layout layout;
    std::optional<bool> rotational;
    std::vector<std::string> caveat;  // parts of the words; empty: no caveat at all
};

// Type values for StorageFacts, compared in the same way as the linux/magic.h constants used in
// the table.
constexpr unsigned long kZfs = 0x2FC12FC1;
constexpr unsigned long kBcachefs = 0xCA451A4E;
constexpr unsigned long kNfs = 0x6969;

// Packs a type, a device number built from major and minor, and mount options. For example,
// Facts(EXT4_SUPER_MAGIC, 8, 1) is device 8:1, which the fake links to sda1 on the spinning sda.
StorageFacts Facts(unsigned long type, unsigned major, unsigned minor, std::string options = "rw")
{
    return StorageFacts{type, ::makedev(major, minor), std::move(options)};
}

// A regular file's own facts beside its file system's.
StorageFacts FileFacts(unsigned long type, unsigned attributes, bool shared, bool inlineData = false)
{
    // Major 0 is never linked in the fake sysfs, so every file case expects no rotational answer,
    // and only the file system and the file itself decide.
    StorageFacts facts = Facts(type, 0, 40);
    facts.attributes = attributes;
    facts.sharedExtents = shared;
    facts.inlineData = inlineData;
    return facts;
}

// Fragments of the expected caveats; the fake cases look for them as substrings, while the real
// cases build full texts from some of them.
const char* const kCow = "is a copy-on-write file system";
const char* const kLog = "is a log-structured file system";
const char* const kOverlay = "It is on an overlay file system (a live session or a container): an overwrite changes "
                             "only the copy in the upper layer, and the original stays in the lower layer.";
const char* const kNetwork = "It is on a network file system (NFS): the server decides where the bytes go";
const char* const kShared = "Some of its blocks also belong to another file or a snapshot";
const char* const kFlash = "Its drive reports that it does not spin (an SSD or other flash memory)";

// Each test gets its own FakeSysfs because the member is built anew for every parameter.
class StorageInfoFake : public ::testing::TestWithParam<FakeCase> {
protected:
    FakeSysfs sysfs;
};

// The facts reader is injected and records each handle it is asked about. Handle 42 is never
// opened, so only the fake reader's answer counts.
TEST_P(StorageInfoFake, TellsOnlyWhatWasDetected)
{
    const FakeCase& c = GetParam();
    std::vector<int> asked;
    StorageInfo info(sysfs.Root(), [&](int fd) {
        asked.push_back(fd);
        return c.facts;
    });
    constexpr int kHandle = 42;
    const StoragePlace place = info.PlaceOf(kHandle);
    // Checked before OverwriteCaveat runs: PlaceOf must ask the reader exactly once, and for the
    // handle it was given.
    EXPECT_EQ(asked, std::vector<int>{kHandle});
    EXPECT_EQ(place.layout, c.layout);
    EXPECT_EQ(place.rotational, c.rotational);

    const std::optional<std::string> caveat = info.OverwriteCaveat(kHandle);
    // An empty fragment list means no caveat at all; otherwise every fragment must appear
    // somewhere in the one text.
    if (c.caveat.empty()) {
        EXPECT_EQ(caveat, std::nullopt);
    } else {
        ASSERT_TRUE(caveat.has_value());
        for (const std::string& part : c.caveat)
            EXPECT_THAT(*caveat, HasSubstr(part));
    }
}

// Cases are named by their own name field. As a worked case, Ext4OnAnSsdPartition gives 259:2,
// which leads to nvme0n1p2 and then to its disk nvme0n1, whose "0" gives false and the flash
// caveat. Btrfs marked no-CoW is in place, but inline data returns it to copy-on-write; 8:7 has no
// link at all and yields no drive answer.
INSTANTIATE_TEST_SUITE_P(
    , StorageInfoFake,
    ::testing::Values(
        FakeCase{"Ext4OnASpinningPartition", Facts(EXT4_SUPER_MAGIC, 8, 1), Layout::InPlace, true, {}},
        FakeCase{"XfsOnASpinningDisk", Facts(XFS_SUPER_MAGIC, 8, 0), Layout::InPlace, true, {}},
        FakeCase{"Ext4OnAnSsdPartition", Facts(EXT4_SUPER_MAGIC, 259, 2), Layout::InPlace, false, {kFlash}},
        FakeCase{"XfsOnAnSsd", Facts(XFS_SUPER_MAGIC, 259, 0), Layout::InPlace, false, {kFlash}},
        FakeCase{"Ext4DataJournalled",
                 Facts(EXT4_SUPER_MAGIC, 8, 1, "rw,data=journal"),
                 Layout::DataJournalled,
                 true,
                 {"keeps a journal of all data (data=journal)"}},
        // Btrfs gives every subvolume an anonymous device: no drive answers.
        FakeCase{"Btrfs", Facts(BTRFS_SUPER_MAGIC, 0, 45), Layout::CopyOnWrite, std::nullopt,
                 {std::string("Btrfs ") + kCow}},
        FakeCase{"Zfs", Facts(kZfs, 0, 50), Layout::CopyOnWrite, std::nullopt, {std::string("ZFS ") + kCow}},
        FakeCase{"Bcachefs", Facts(kBcachefs, 259, 0), Layout::CopyOnWrite, false,
                 {std::string("bcachefs ") + kCow, kFlash}},
        FakeCase{"F2fsOnFlash", Facts(F2FS_SUPER_MAGIC, 259, 2), Layout::LogStructured, false,
                 {std::string("F2FS ") + kLog, kFlash}},
        FakeCase{"Nilfs", Facts(NILFS_SUPER_MAGIC, 8, 1), Layout::LogStructured, true, {std::string("NILFS ") + kLog}},
        // Nothing known, nothing claimed.
        FakeCase{"Tmpfs", Facts(TMPFS_MAGIC, 0, 30), Layout::Unknown, std::nullopt, {}},
        // Named with their own reasons.
        FakeCase{"Overlay", Facts(OVERLAYFS_SUPER_MAGIC, 0, 31), Layout::Overlay, std::nullopt, {kOverlay}},
        FakeCase{"NetworkShare", Facts(kNfs, 0, 52), Layout::Network, std::nullopt, {kNetwork}},
        // A file's own attributes and map, beside its file system.
        FakeCase{"BtrfsFileMarkedNoDataCow", FileFacts(BTRFS_SUPER_MAGIC, FS_NOCOW_FL, false), Layout::InPlace,
                 std::nullopt, {}},
        FakeCase{"BtrfsFileMarkedNoDataCowButShared", FileFacts(BTRFS_SUPER_MAGIC, FS_NOCOW_FL, true),
                 Layout::InPlace, std::nullopt, {kShared}},
        FakeCase{"BtrfsFileMarkedNoDataCowButInline", FileFacts(BTRFS_SUPER_MAGIC, FS_NOCOW_FL, false, true),
                 Layout::CopyOnWrite, std::nullopt, {std::string("Btrfs ") + kCow}},
        FakeCase{"XfsReflinkCopy", FileFacts(XFS_SUPER_MAGIC, 0, true), Layout::InPlace, std::nullopt, {kShared}},
        FakeCase{"Ext4FileWithJournalAttribute", FileFacts(EXT4_SUPER_MAGIC, FS_JOURNAL_DATA_FL, false),
                 Layout::InPlace, std::nullopt, {"(its attribute j)"}},
        FakeCase{"Ext4FileInItsInode", FileFacts(EXT4_SUPER_MAGIC, 0, false, true), Layout::InPlace, std::nullopt,
                 {"kept inside its inode"}},
        FakeCase{"DeviceWithoutQueue", Facts(EXT4_SUPER_MAGIC, 11, 0), Layout::InPlace, std::nullopt, {}},
        FakeCase{"DeviceNotInSysfs", Facts(EXT4_SUPER_MAGIC, 8, 7), Layout::InPlace, std::nullopt, {}},
        FakeCase{"UnreadableAnswer", Facts(EXT4_SUPER_MAGIC, 7, 9), Layout::InPlace, std::nullopt, {}},
        FakeCase{"PathCannotBeLookedAt", std::nullopt, Layout::Unknown, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<FakeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The real system

// A handle of path: for reading where it can be, else of the name itself.
UniqueFd Handle(const std::string& path)
{
    // With O_NOFOLLOW, opening a symlink fails, and so can a denied read; the O_PATH retry then
    // takes a handle of the name itself. O_NONBLOCK keeps an open of a FIFO from waiting for a
    // writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen())
        fd.Reset(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return fd;
}

// The UniqueFd is a temporary that lives until the end of the full expression, so the handle stays
// open for the whole call.
StoragePlace PlaceOf(const std::string& path) { return StorageInfo().PlaceOf(Handle(path).Get()); }
std::optional<std::string> CaveatOf(const std::string& path) { return StorageInfo().OverwriteCaveat(Handle(path).Get()); }

// A closed handle gives no facts. A dangling link still gives facts, and its device matches the
// folder holding it, which shows the link itself was examined rather than its missing target.
TEST(StorageInfoSystem, LooksAtALinkItselfAndAnswersNothingForAClosedHandle)
{
    TempDir dir;
    EXPECT_EQ(StorageInfo::SystemFacts(-1), std::nullopt);
    ASSERT_EQ(::symlink("/nonexistent-vz/target", (dir / "dangling").c_str()), 0);
    const std::optional<StorageFacts> facts = StorageInfo::SystemFacts(Handle(dir / "dangling").Get());
    ASSERT_TRUE(facts.has_value());
    struct stat st {};
    ASSERT_EQ(::lstat(dir.Path().c_str(), &st), 0);
    EXPECT_EQ(facts->device, st.st_dev);
}

// Reads the machine's own sysfs flag and compares it with what the default StorageInfo reports for
// a fresh file.
TEST(StorageInfoSystem, TheRealDriveAnswersAsSysfsSays)
{
    TempDir dir;
    const std::string file = dir.WriteFile("f", "x");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const StoragePlace place = PlaceOf(file);
    // Major 0 is an anonymous device with no drive behind it, so no answer is expected.
    if (::major(st.st_dev) == 0) {
        EXPECT_EQ(place.rotational, std::nullopt);
        return;
    }
    const std::string node =
        "/sys/dev/block/" + std::to_string(::major(st.st_dev)) + ":" + std::to_string(::minor(st.st_dev));
    std::string queue = node + "/queue/rotational";
    // A partition has no queue of its own; its disk's queue sits one level up.
    if (::access(queue.c_str(), R_OK) != 0)
        queue = node + "/../queue/rotational";
    if (::access(queue.c_str(), R_OK) != 0)
        GTEST_SKIP() << "this machine's sysfs has no rotational flag for " << node;
    FILE* in = std::fopen(queue.c_str(), "r");
    ASSERT_NE(in, nullptr);
    // Only the first character is read: '1' stands for spinning, anything else for not spinning.
    const int flag = std::fgetc(in);
    std::fclose(in);
    EXPECT_EQ(place.rotational, std::optional<bool>(flag == '1'));
}

// LoopMount makes and mounts an image and reports a skip reason when this machine will not allow
// it.
TEST(StorageInfoSystem, AFileOnABtrfsImageIsOnCopyOnWrite)
{
    LoopMount btrfs("mkfs.btrfs");
    if (!btrfs.SkipReason().empty())
        GTEST_SKIP() << btrfs.SkipReason();
    const std::string file = btrfs.Path() + "/secret";
    // The path is single-quoted for the shell; the file is written through the mount like any user
    // file.
    ASSERT_EQ(std::system(("echo secret > '" + file + "'").c_str()), 0);
    const StoragePlace place = PlaceOf(file);
    EXPECT_EQ(place.layout, Layout::CopyOnWrite);
    EXPECT_EQ(place.fileSystem, "Btrfs");
    const std::optional<std::string> caveat = CaveatOf(file);
    ASSERT_TRUE(caveat.has_value());
    EXPECT_THAT(*caveat, HasSubstr(std::string("Btrfs ") + kCow));
}

// The loop device passes on the answer of the drive under the image, so a rotational answer must
// exist here.
TEST(StorageInfoSystem, AFileOnExt4KeepsItsPlaceAndOnlyTheDriveCanTellOtherwise)
{
    LoopMount ext4("mkfs.ext4");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    const std::string file = ext4.Path() + "/secret";
    ASSERT_EQ(std::system(("echo secret > '" + file + "'").c_str()), 0);
    const StoragePlace place = PlaceOf(file);
    EXPECT_EQ(place.layout, Layout::InPlace);
    // The loop device answers for the drive under the image: no caveat on a
    // spinning disk, the drive's caveat alone on flash.
    ASSERT_TRUE(place.rotational.has_value());
    const std::optional<std::string> caveat = CaveatOf(file);
    if (*place.rotational)
        EXPECT_EQ(caveat, std::nullopt);
    else
        EXPECT_THAT(caveat.value_or(""), HasSubstr(kFlash));
}

// The mount option alone turns the layout into DataJournalled, and it is checked on the mount
// folder itself.
TEST(StorageInfoSystem, Ext4MountedWithDataJournallingIsTold)
{
    LoopMount ext4("mkfs.ext4", "data=journal");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    EXPECT_EQ(PlaceOf(ext4.Path()).layout, Layout::DataJournalled);
}

// A file made as a user makes it, looked at before any pass: what its own
// attributes and map add to its file system's kind. No drive is asked
// (sysfs is elsewhere), so only the file system and the file speak.
struct RealCase {
    const char* name;
    const char* fileSystem;  // what ScratchMount makes
    const char* make;        // shell commands that make the file "$F"
    // nullopt: no caveat at all. Otherwise the whole text must match exactly, unlike the substring
    // checks of the fake cases.
    std::optional<std::string> caveat;
};

class StorageInfoOfAFile : public ::testing::TestWithParam<RealCase> {};

// Make runs before SkipReason is read, so the skip check sees the mount's state after the file was
// made, and the empty-path check comes last.
TEST_P(StorageInfoOfAFile, SaysWhatTheFileAndItsFileSystemTell)
{
    const RealCase& c = GetParam();
    ScratchMount mount(c.fileSystem);
    const std::string file = mount.Make("secret", c.make);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    ASSERT_NE(file, "") << c.make;
    // A sysfs root that does not exist, so no drive can speak. Comparing the whole optional
    // demands the exact text or its absence.
    EXPECT_EQ(StorageInfo("/nonexistent").OverwriteCaveat(Handle(file).Get()), c.caveat);
}

// Writes 65536 random bytes to $F; the inline-data case writes only the six bytes of "secret"
// instead.
const char* const kFileData = "head -c 65536 /dev/urandom > \"$F\"";

// In the no-CoW case the attribute is set on the empty file before any data is appended with >>.
// The reflink case copies with --reflink=always, so $F shares its blocks with $F.orig and gets the
// shared-blocks caveat.
INSTANTIATE_TEST_SUITE_P(
    , StorageInfoOfAFile,
    ::testing::Values(
        RealCase{"Ext4", "mkfs.ext4", kFileData, std::nullopt},
        RealCase{"Btrfs", "mkfs.btrfs", kFileData,
                 std::string("Btrfs ") + kCow +
                     ": an overwrite goes to new blocks, and the old content can stay in the old ones and in "
                     "snapshots."},
        RealCase{"BtrfsMarkedNoDataCow", "mkfs.btrfs",
                 "touch \"$F\" && chattr +C \"$F\" && head -c 65536 /dev/urandom >> \"$F\"", std::nullopt},
        RealCase{"XfsReflinkCopy", "mkfs.xfs",
                 "head -c 65536 /dev/urandom > \"$F.orig\" && cp --reflink=always \"$F.orig\" \"$F\"",
                 std::string(kShared) + " (a copy made with reflink, or deduplication): those blocks are not "
                                        "overwritten, and the other file keeps them."},
        RealCase{"Overlay", "overlay", kFileData, std::string(kOverlay)},
        RealCase{"Ext4InlineData", "mkfs.ext4 -O inline_data", "printf secret > \"$F\"",
                 std::string("Its data is kept inside its inode, which goes through the file system's journal: "
                             "copies of the content can stay in the journal.")},
        RealCase{"Ext4JournalAttribute", "mkfs.ext4",
                 "head -c 65536 /dev/urandom > \"$F\" && (chattr +j \"$F\" 2>/dev/null || exit 77)",
                 std::string("Its data goes through the file system's journal (its attribute j): copies of the "
                             "content can stay in the journal.")}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz::test
