// SPDX-License-Identifier: GPL-3.0-or-later
// Where a path's data lives: the answer of statfs and a sysfs tree, given as
// a table of fakes, and the real thing on loop images (Btrfs, ext4) and real
// mounts when the machine lets this test make them.

#include "platform/StorageInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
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

#include "support/LoopMount.h"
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
    FakeSysfs()
    {
        Disk("sda", "8:0", "1\n");
        Partition("sda", "sda1", "8:1");
        Disk("nvme0n1", "259:0", "0\n");
        Partition("nvme0n1", "nvme0n1p2", "259:2");
        Disk("broken", "7:9", "x\n");  // an answer that is neither 0 nor 1
        dir_.MakeDir("dev/block/11:0");  // a device without a queue (no answer)
    }
    std::string Root() const { return dir_.Path(); }

private:
    void Disk(const std::string& name, const std::string& number, const std::string& rotational)
    {
        dir_.WriteFile("devices/" + name + "/queue/rotational", rotational);
        Link("../../devices/" + name, "dev/block/" + number);
    }
    void Partition(const std::string& disk, const std::string& name, const std::string& number)
    {
        dir_.WriteFile("devices/" + disk + "/" + name + "/partition", "1\n");
        Link("../../devices/" + disk + "/" + name, "dev/block/" + number);
    }
    void Link(const std::string& target, const std::string& name)
    {
        dir_.MakeDir("dev/block");
        EXPECT_EQ(::symlink(target.c_str(), (dir_ / name).c_str()), 0) << name;
    }

    TempDir dir_;
};

struct FakeCase {
    const char* name;
    std::optional<PathFacts> facts;
    Layout layout;
    std::optional<bool> rotational;
    std::vector<std::string> caveat;  // parts of the words; empty: no caveat at all
};

constexpr unsigned long kZfs = 0x2FC12FC1;
constexpr unsigned long kBcachefs = 0xCA451A4E;
constexpr unsigned long kNfs = 0x6969;

PathFacts Facts(unsigned long type, unsigned major, unsigned minor, std::string options = "rw")
{
    return PathFacts{type, ::makedev(major, minor), std::move(options)};
}

const char* const kCow = "is a copy-on-write file system";
const char* const kLog = "is a log-structured file system";
const char* const kFlash = "Its drive reports that it does not spin (an SSD or other flash memory)";

class StorageInfoFake : public ::testing::TestWithParam<FakeCase> {
protected:
    FakeSysfs sysfs;
};

TEST_P(StorageInfoFake, TellsOnlyWhatWasDetected)
{
    const FakeCase& c = GetParam();
    std::vector<std::string> asked;
    StorageInfo info(sysfs.Root(), [&](const std::string& path) {
        asked.push_back(path);
        return c.facts;
    });
    const StoragePlace place = info.PlaceOf("/data/entry");
    EXPECT_EQ(asked, std::vector<std::string>{"/data/entry"});
    EXPECT_EQ(place.layout, c.layout);
    EXPECT_EQ(place.rotational, c.rotational);

    const std::optional<std::string> caveat = info.OverwriteCaveat("/data/entry");
    if (c.caveat.empty()) {
        EXPECT_EQ(caveat, std::nullopt);
    } else {
        ASSERT_TRUE(caveat.has_value());
        for (const std::string& part : c.caveat)
            EXPECT_THAT(*caveat, HasSubstr(part));
    }
}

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
        FakeCase{"Overlay", Facts(OVERLAYFS_SUPER_MAGIC, 0, 31), Layout::Unknown, std::nullopt, {}},
        FakeCase{"NetworkShare", Facts(kNfs, 0, 52), Layout::Unknown, std::nullopt, {}},
        FakeCase{"DeviceWithoutQueue", Facts(EXT4_SUPER_MAGIC, 11, 0), Layout::InPlace, std::nullopt, {}},
        FakeCase{"DeviceNotInSysfs", Facts(EXT4_SUPER_MAGIC, 8, 7), Layout::InPlace, std::nullopt, {}},
        FakeCase{"UnreadableAnswer", Facts(EXT4_SUPER_MAGIC, 7, 9), Layout::InPlace, std::nullopt, {}},
        FakeCase{"PathCannotBeLookedAt", std::nullopt, Layout::Unknown, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<FakeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The real system

TEST(StorageInfoSystem, LooksAtALinkItselfAndAnswersNothingForAMissingPath)
{
    TempDir dir;
    EXPECT_EQ(StorageInfo::SystemFacts(dir / "missing"), std::nullopt);
    ASSERT_EQ(::symlink("/nonexistent-vz/target", (dir / "dangling").c_str()), 0);
    const std::optional<PathFacts> facts = StorageInfo::SystemFacts(dir / "dangling");
    ASSERT_TRUE(facts.has_value());
    struct stat st {};
    ASSERT_EQ(::lstat(dir.Path().c_str(), &st), 0);
    EXPECT_EQ(facts->device, st.st_dev);
}

TEST(StorageInfoSystem, TheRealDriveAnswersAsSysfsSays)
{
    TempDir dir;
    const std::string file = dir.WriteFile("f", "x");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const StoragePlace place = StorageInfo().PlaceOf(file);
    if (::major(st.st_dev) == 0) {
        EXPECT_EQ(place.rotational, std::nullopt);
        return;
    }
    const std::string node =
        "/sys/dev/block/" + std::to_string(::major(st.st_dev)) + ":" + std::to_string(::minor(st.st_dev));
    std::string queue = node + "/queue/rotational";
    if (::access(queue.c_str(), R_OK) != 0)
        queue = node + "/../queue/rotational";
    if (::access(queue.c_str(), R_OK) != 0)
        GTEST_SKIP() << "this machine's sysfs has no rotational flag for " << node;
    FILE* in = std::fopen(queue.c_str(), "r");
    ASSERT_NE(in, nullptr);
    const int flag = std::fgetc(in);
    std::fclose(in);
    EXPECT_EQ(place.rotational, std::optional<bool>(flag == '1'));
}

TEST(StorageInfoSystem, AFileOnABtrfsImageIsOnCopyOnWrite)
{
    LoopMount btrfs("mkfs.btrfs");
    if (!btrfs.SkipReason().empty())
        GTEST_SKIP() << btrfs.SkipReason();
    const std::string file = btrfs.Path() + "/secret";
    ASSERT_EQ(std::system(("echo secret > '" + file + "'").c_str()), 0);
    const StoragePlace place = StorageInfo().PlaceOf(file);
    EXPECT_EQ(place.layout, Layout::CopyOnWrite);
    EXPECT_EQ(place.fileSystem, "Btrfs");
    const std::optional<std::string> caveat = StorageInfo().OverwriteCaveat(file);
    ASSERT_TRUE(caveat.has_value());
    EXPECT_THAT(*caveat, HasSubstr(std::string("Btrfs ") + kCow));
}

TEST(StorageInfoSystem, AFileOnExt4KeepsItsPlaceAndOnlyTheDriveCanTellOtherwise)
{
    LoopMount ext4("mkfs.ext4");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    const std::string file = ext4.Path() + "/secret";
    ASSERT_EQ(std::system(("echo secret > '" + file + "'").c_str()), 0);
    const StoragePlace place = StorageInfo().PlaceOf(file);
    EXPECT_EQ(place.layout, Layout::InPlace);
    // The loop device answers for the drive under the image: no caveat on a
    // spinning disk, the drive's caveat alone on flash.
    ASSERT_TRUE(place.rotational.has_value());
    const std::optional<std::string> caveat = StorageInfo().OverwriteCaveat(file);
    if (*place.rotational)
        EXPECT_EQ(caveat, std::nullopt);
    else
        EXPECT_THAT(caveat.value_or(""), HasSubstr(kFlash));
}

TEST(StorageInfoSystem, Ext4MountedWithDataJournallingIsTold)
{
    LoopMount ext4("mkfs.ext4", "data=journal");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    EXPECT_EQ(StorageInfo().PlaceOf(ext4.Path()).layout, Layout::DataJournalled);
}

} // namespace
} // namespace vz::test
