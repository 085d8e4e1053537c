// SPDX-License-Identifier: GPL-3.0-or-later
// The free-space wipe on real file systems (loop images): what rm left on
// the disk is overwritten, the space comes back whole, and nothing is left
// behind, whether the run ends well, is stopped or is killed.
#include "engine/remnants/FreeSpaceWipe.h"
#include "words/FreeSpaceWords.h"

#include "engine/ShredderFixture.h"
#include "support/LoopMount.h"
#include "support/ScratchMount.h"
#include "platform/Paths.h"

#include <grp.h>
#include <sys/mount.h>
#include <sys/quota.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>

namespace vz::test {
namespace {

const std::string kMarker = "VZ-MARKER-7f3a-deleted-with-rm;";

std::uint64_t FreeBlocks(const std::string& path)
{
    struct statvfs facts {};
    EXPECT_EQ(::statvfs(path.c_str(), &facts), 0) << path;
    return facts.f_bfree;
}

void SyncFileSystem(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.IsOpen());
    ASSERT_EQ(::syncfs(fd.Get()), 0);
}

std::size_t MarkersOnImage(const std::string& image)
{
    const std::string bytes = ReadFileBytes(image);
    std::size_t count = 0;
    const std::boyer_moore_horspool_searcher searcher(kMarker.begin(), kMarker.end());
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), searcher)) != bytes.end(); at += kMarker.size())
        ++count;
    return count;
}

// Files of marker text written to the disk, then deleted with rm as a user would.
void WriteAndRemoveMarkers(const std::string& root)
{
    std::string text;
    while (text.size() < (4u << 20))
        text += kMarker;
    for (int i = 0; i < 12; ++i) {
        const std::string path = root + "/marker" + std::to_string(i) + ".txt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        ASSERT_EQ(std::fclose(file), 0);
    }
    SyncFileSystem(root);
    ASSERT_EQ(std::system(("rm " + root + "/marker*.txt").c_str()), 0);
    SyncFileSystem(root);
}

// $XDG_STATE_HOME in a temporary folder, for the record of named fill
// folders (children started meanwhile inherit it).
struct TempStateHome {
    TempDir dir;
    ScopedEnv env{"XDG_STATE_HOME", dir.Path()};
    std::string Record() const { return FillRecordPath(); }
};

struct FreeSpaceFixture : ::testing::Test {
    ScriptedDialogs dialogs;
    FakeHost host{dialogs};
    EngineState state;
    ByteGenerator generator;
    TempStateHome stateHome;

    FreeSpaceOutcome Wipe(const std::string& folder, int passes = 1)
    {
        FreeSpaceWipe wipe(host, state, generator);
        wipe.SetProgressInterval(std::chrono::nanoseconds(0));
        return wipe.Run(folder, passes);
    }
};

using FreeSpaceWipeTest = FreeSpaceFixture;

// Every name of a folder leads to the same drive, also a relative one, which
// going up by its text alone would never leave (the folder of "." is ".").
TEST(DriveOf, EveryNameOfAFolderLeadsToTheSameDrive)
{
    TempDir dir;
    dir.MakeDir("sub/deeper");
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
    const std::string drive = DriveOf(dir.Path());
    ASSERT_EQ(drive.front(), '/');
    char* before = ::getcwd(nullptr, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(::chdir((dir / "sub").c_str()), 0);
    for (const std::string& name : std::vector<std::string>{".", "./", "deeper", "deeper/..", "..", dir / "link",
                                                          dir / "sub/deeper/../"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DriveOf(name), drive);
    }
    EXPECT_EQ(::chdir(before), 0);
    std::free(before);
}

TEST_F(FreeSpaceWipeTest, WhatRmLeftIsOverwrittenAndTheSpaceComesBackWhole)
{
    LoopMount mount("mkfs.ext4");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    WriteAndRemoveMarkers(mount.Path());
    ASSERT_GT(MarkersOnImage(mount.ImagePath()), 0u) << "the deleted text must be on the disk to begin with";
    const std::uint64_t freeBefore = FreeBlocks(mount.Path());
    const std::vector<std::string> namesBefore = Names(mount.Path());

    const FreeSpaceOutcome outcome = Wipe(mount.Path(), 2);

    EXPECT_TRUE(outcome.Ok()) << DescribeFreeSpaceFailure(outcome);
    EXPECT_FALSE(outcome.named);
    EXPECT_EQ(outcome.space.fileSystem, "ext4");
    EXPECT_GE(outcome.written, 2 * (freeBefore - freeBefore / 20) * outcome.space.blockSize);
    EXPECT_EQ(MarkersOnImage(mount.ImagePath()), 0u);
    EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
    EXPECT_EQ(Names(mount.Path()), namesBefore);
    // Progress as a file's: both passes told, against the free space.
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back().pass, 2);
    EXPECT_EQ(host.progress.back().passes, 2);
    EXPECT_GT(host.progress.back().fileSize, 0u);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Wiping free space of " + mount.Path()});
}

TEST_F(FreeSpaceWipeTest, AStopEndsTheFillAndGivesTheSpaceBackAtOnce)
{
    LoopMount mount("mkfs.ext4");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    const std::uint64_t freeBefore = FreeBlocks(mount.Path());
    FreeSpaceWipe wipe(host, state, generator);
    std::uint64_t freeAtStop = 0;
    wipe.SetStepHook([&](const StepEvent& event) {
        if (event.written >= (16u << 20) && freeAtStop == 0) {
            freeAtStop = FreeBlocks(mount.Path());
            wipe.Stop();
        }
    });

    const FreeSpaceOutcome outcome = wipe.Run(mount.Path(), 1);

    EXPECT_EQ(outcome.step, FreeSpaceOutcome::Step::Stopped);
    EXPECT_EQ(DescribeFreeSpaceFailure(outcome), "stopped");
    EXPECT_LT(freeAtStop, freeBefore);
    EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
    EXPECT_EQ(Names(mount.Path()), std::vector<std::string>{"lost+found"});
}

TEST_F(FreeSpaceWipeTest, MemoryBackedFileSystemsAreRefusedUntouched)
{
    TempDir dir;
    if (::geteuid() != 0 || ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::uint64_t freeBefore = FreeBlocks(dir.Path());

    const FreeSpaceOutcome outcome = Wipe(dir.Path());

    EXPECT_EQ(outcome.step, FreeSpaceOutcome::Step::MemoryBacked);
    EXPECT_EQ(DescribeFreeSpaceFailure(outcome),
              "refused: tmpfs keeps its files in memory, not on a disk; filling it would fill the memory, and there "
              "is no free space of a disk to wipe");
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_EQ(FreeBlocks(dir.Path()), freeBefore);
    EXPECT_EQ(::umount(dir.Path().c_str()), 0);
}

// An overlay whose upper layer is on a tmpfs writes to memory just as well:
// refused as the tmpfs itself is, with where its files are kept.
class MemoryBehind : public FreeSpaceFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(MemoryBehind, IsRefusedUntouched)
{
    ScratchMount mount(GetParam());
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();

    const FreeSpaceOutcome outcome = Wipe(mount.Path());

    EXPECT_EQ(outcome.step, FreeSpaceOutcome::Step::MemoryBacked);
    const std::string where = std::string(GetParam()) == "overlay"
                                  ? "overlay keeps what is written to it in " + FolderOf(mount.Path()) + "/upper, on tmpfs,"
                                  : "tmpfs keeps its files";
    EXPECT_EQ(DescribeFreeSpaceFailure(outcome),
              "refused: " + where + " in memory, not on a disk; filling it would fill the memory, and there is no "
              "free space of a disk to wipe");
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_EQ(Names(mount.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Mounts, MemoryBehind, ::testing::Values("tmpfs", "overlay"),
                         [](const auto& info) { return std::string(info.param); });

// File systems with and without unnamed temporary files (FAT through the
// kernel where it has FAT, exFAT through FUSE).
struct FillCase {
    const char* mkfs;
    const char* type;        // to mount as ("" lets mount tell)
    const char* fileSystem;  // as the wipe names it
    bool unnamed;            // the file system has unnamed temporary files
};

class FillOn : public FreeSpaceFixture, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillOn, TheRunLeavesNoEntryAndNoRecord)
{
    LoopMount mount(GetParam().mkfs, "", GetParam().type);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    const std::uint64_t freeBefore = FreeBlocks(mount.Path());
    const std::vector<std::string> namesBefore = Names(mount.Path());

    const FreeSpaceOutcome outcome = Wipe(mount.Path());

    EXPECT_TRUE(outcome.Ok()) << DescribeFreeSpaceFailure(outcome);
    EXPECT_EQ(outcome.named, !GetParam().unnamed);
    EXPECT_EQ(outcome.space.fileSystem, GetParam().fileSystem);
    EXPECT_GE(outcome.written, (freeBefore - freeBefore / 20) * outcome.space.blockSize);
    EXPECT_EQ(Names(mount.Path()), namesBefore);
    EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
    EXPECT_FALSE(Exists(stateHome.Record())) << "no record is kept once the folder is gone";
}

// A fill killed half way, as SIGKILL or a power cut ends a program.
TEST_P(FillOn, KilledHalfWayLeavesNothingOnceTheSpaceIsBackOrTheNextStartClearsIt)
{
    LoopMount mount(GetParam().mkfs, "", GetParam().type);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    const std::uint64_t freeBefore = FreeBlocks(mount.Path());
    const std::vector<std::string> namesBefore = Names(mount.Path());
    struct statvfs facts {};
    ASSERT_EQ(::statvfs(mount.Path().c_str(), &facts), 0);
    const std::uint64_t half = freeBefore * facts.f_bsize / 2;

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(VZ_FREE_SPACE_DRIVER, VZ_FREE_SPACE_DRIVER, mount.Path().c_str(), std::to_string(half).c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char said[16] = {};
    const ssize_t got = ::read(out[0], said, sizeof said - 1);
    ::close(out[0]);
    ASSERT_EQ(std::string(said, got > 0 ? static_cast<std::size_t>(got) : 0), "halted\n");
    EXPECT_LT(FreeBlocks(mount.Path()), freeBefore - freeBefore / 3);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    if (GetParam().unnamed) {
        EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
        EXPECT_EQ(Names(mount.Path()), namesBefore);
        EXPECT_EQ(ClearLeftFillFolders(stateHome.Record()), 0);
        return;
    }
    // Named files outlive the program: the record tells the next start where.
    EXPECT_EQ(Names(mount.Path()), std::vector<std::string>{kFillFolderName});
    EXPECT_TRUE(Exists(stateHome.Record()));
    EXPECT_EQ(ClearLeftFillFolders(stateHome.Record()), 1);
    EXPECT_EQ(Names(mount.Path()), namesBefore);
    EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
    EXPECT_FALSE(Exists(stateHome.Record()));
}

// A disk quota that ends the fill is a stop with its reason, not a full
// drive: the fill of an ordinary user with 8 MiB of quota ends there, says
// so with the bytes it covered and did not reach, and gives the space back.
TEST(FillUnderAQuota, IsAStopWithItsReasonNotAFullDrive)
{
    LoopMount mount("mkfs.ext4 -O quota", "usrquota");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    constexpr uid_t kUser = 65534;
    const std::string folder = mount.Path() + "/user";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    {
        const UniqueFd root(::open(mount.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct dqblk limit {};
        limit.dqb_bhardlimit = limit.dqb_bsoftlimit = 8 * 1024;  // in KiB
        limit.dqb_valid = QIF_BLIMITS;
        if (::syscall(SYS_quotactl_fd, root.Get(), QCMD(Q_SETQUOTA, USRQUOTA), kUser, &limit) != 0)
            GTEST_SKIP() << "this kernel sets no quota here: " << std::strerror(errno);
    }
    TempDir state;
    ASSERT_EQ(::chmod(state.Path().c_str(), 0777), 0);
    const ScopedEnv stateHome("XDG_STATE_HOME", state.Path());
    const std::uint64_t freeBefore = FreeBlocks(mount.Path());

    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(err[1], STDERR_FILENO);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 ||
            ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(126);
        ::execl(VZ_FREE_SPACE_DRIVER, VZ_FREE_SPACE_DRIVER, folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << said;
    EXPECT_THAT(said, ::testing::MatchesRegex("the disk quota stopped the fill before the drive was full: Disk quota "
                                              "exceeded; the fill covered [0-9,]+ bytes \\([^)]*\\) of the free "
                                              "space; [0-9,]+ bytes \\([^)]*\\) were not reached: the disk quota "
                                              "ended the fill\n"));
    EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
    EXPECT_EQ(Names(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FillOn,
                         ::testing::Values(FillCase{"mkfs.ext4", "", "ext4", true},
                                           FillCase{"mkfs.vfat", "", "vfat", false},
                                           FillCase{"mkfs.exfat", "exfat-fuse", "fuse", false}),
                         [](const auto& info) { return std::string(info.param.mkfs).substr(5); });

// A folder of the hidden folder's name that the user made, holding a file
// of a fill file's name: the fill does not take it over nor clear it, and
// says what is in its way.
TEST_F(FreeSpaceWipeTest, AHiddenFolderTheUserMadeIsLeftWhole)
{
    // exFAT through FUSE: no unnamed files there.
    LoopMount mount("mkfs.exfat", "", "exfat-fuse");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    const std::string users = mount.Path() + "/" + kFillFolderName;
    ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
    ASSERT_EQ(RunShell("printf 'mine' > '" + users + "/fill-1'"), 0);

    const FreeSpaceOutcome outcome = Wipe(mount.Path());

    EXPECT_EQ(outcome.step, FreeSpaceOutcome::Step::Create);
    EXPECT_EQ(DescribeFreeSpaceFailure(outcome),
              "cannot create a fill file: a folder .vevizarivoz-fill that this program did not make is in the way; "
              "move it elsewhere and try again");
    EXPECT_EQ(ReadFileBytes(users + "/fill-1"), "mine");
    EXPECT_FALSE(Exists(stateHome.Record())) << "the record names only what a fill made";
}

// A record that names a folder no fill made (an older record, or one written
// by hand): the next start leaves the folder whole and forgets it.
TEST_F(FreeSpaceWipeTest, TheNextStartClearsOnlyAFolderAFillMade)
{
    TempDir drive;
    const std::string users = drive.MakeDir(kFillFolderName);
    drive.WriteFile(std::string(kFillFolderName) + "/fill-1", "mine");
    TempDir record;
    record.WriteFile("fill-folders", users + std::string(1, '\0'));

    EXPECT_EQ(ClearLeftFillFolders(record / "fill-folders"), 0);

    EXPECT_EQ(ReadFileBytes(users + "/fill-1"), "mine");
    EXPECT_FALSE(Exists(record / "fill-folders"));
}

} // namespace
} // namespace vz::test
