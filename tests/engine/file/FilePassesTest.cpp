// SPDX-License-Identifier: GPL-3.0-or-later
// One file's passes as the device sees them: each durable before the next,
// only the data of a sparse file written, nothing written or flushed for an
// empty one, the last pass read back, and a write-back error told on the
// file it belongs to.
#include "engine/ShredderFixture.h"

#include "support/LoopMount.h"

#include <gmock/gmock.h>

#include <linux/fiemap.h>
#include <sys/syscall.h>

#include <mutex>

namespace vz::test {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The page cache's own count of a file's pages not yet on the device
// (cachestat(2), Linux 6.5); nullopt where the kernel has no such call.
std::optional<std::uint64_t> PagesNotOnDevice(int fd)
{
#ifdef SYS_cachestat
    struct {
        std::uint64_t offset, length;
    } range{0, 0};
    struct {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    if (::syscall(SYS_cachestat, fd, &range, &stat, 0) == 0)
        return stat.dirty + stat.writeback;
#else
    static_cast<void>(fd);
#endif
    return std::nullopt;
}

// What the step hook saw of each file, in order.
class StepLog {
public:
    void Record(const StepEvent& event)
    {
        std::string entry;
        switch (event.step) {
        case ShredStep::ChunkWritten: entry = "write " + std::to_string(event.pass); break;
        case ShredStep::PassDurable: {
            entry = "durable " + std::to_string(event.pass);
            const std::optional<std::uint64_t> left = PagesNotOnDevice(event.descriptor);
            if (left && *left != 0)
                entry += " with " + std::to_string(*left) + " pages not on the device";
            break;
        }
        case ShredStep::FileDone: entry = "done"; break;
        default: return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        steps_[event.name].push_back(entry);
    }
    std::map<std::string, std::vector<std::string>> Steps()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return steps_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> steps_;
};

// Many files in flight at once, each with passes made durable together with
// the others' or alone: whichever way, no file's pass k+1 is written, and no
// file is renamed or deleted, before its pass k is on the device.
TEST_F(ShredderTest, EveryPassIsOnTheDeviceBeforeTheNextPassAndTheName)
{
    for (const bool together : {true, false}) {
        const std::string root = dir.MakeDir(together ? "together" : "alone");
        std::vector<std::string> names;
        for (int i = 0; i < 24; ++i) {
            names.push_back("f" + std::to_string(i));
            dir.WriteFile((together ? "together/" : "alone/") + names.back(), std::string(64 * kKiB + i, 'd'));
        }
        StepLog log;
        shredder.SetFlushTogether(together);
        shredder.SetStepHook([&](const StepEvent& event) { log.Record(event); });

        EXPECT_TRUE(shredder.ShredFolder(root));

        const std::vector<std::string> expected = {"write 1", "durable 1", "write 2", "durable 2",
                                                   "write 3", "durable 3", "done"};
        const auto steps = log.Steps();
        ASSERT_EQ(steps.size(), names.size());
        for (const std::string& name : names)
            EXPECT_EQ(steps.at(name), expected) << name << (together ? ", flushed together" : ", flushed alone");
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

// Neither an empty file nor one that is all holes has anything to
// overwrite: under strace, no write and no flush of any kind is made (the
// passes write with pwrite; a sanitizer's runtime may write on its own).
TEST(ShredderTraceTest, NothingToOverwriteIsNeitherWrittenNorFlushed)
{
    if (const std::string why = StraceUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    TempDir outside;
    const std::string listed = dir.MakeDir("listed");
    for (int i = 0; i < 20; ++i)
        dir.WriteFile("listed/empty-" + std::to_string(i), "");
    SparseFile(dir, "listed/all-holes", off_t{1} << 30);
    const std::string trace = outside / "trace.txt";

    const int code = RunShell("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                              "trace=pwrite64,pwritev,pwritev2,fsync,fdatasync,syncfs,sync,sync_file_range "
                              "-o " + Quoted(trace) + " " + Quoted(VZ_SHRED_FOLDER_DRIVER) + " " + Quoted(listed) +
                              " 2>/dev/null");

    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(listed));
    EXPECT_EQ(ReadFileBytes(trace), "");
}

// The largest extent of a file on its device: physical byte offset, length.
std::optional<std::pair<std::uint64_t, std::uint64_t>> LargestExtent(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr unsigned kExtents = 64;
    alignas(fiemap) unsigned char buffer[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    const bool mapped = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    if (!mapped || map->fm_mapped_extents == 0)
        return std::nullopt;
    const fiemap_extent* largest = &map->fm_extents[0];
    for (unsigned i = 1; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_length > largest->fe_length)
            largest = &map->fm_extents[i];
    return std::make_pair(largest->fe_physical, largest->fe_length);
}

// An ext4 image on a loop device whose backing file lives on a small memory
// file system, every block of the image given backing store at the start.
// Punch() takes the backing store from under a stretch of the image and
// fills the memory file system: whatever is written there afterwards never
// reaches the backing file, and the loop device reports a write error.
class FailingExt4 {
public:
    FailingExt4()
    {
        if (::geteuid() != 0) {
            skip_ = "a loop mount needs root";
            return;
        }
        if (RunShell("command -v mkfs.ext4 >/dev/null 2>&1") != 0) {
            skip_ = "mkfs.ext4 is not installed (scripts/setup installs it)";
            return;
        }
        backing_ = dir_.MakeDir("backing");
        mountPoint_ = dir_.MakeDir("mnt");
        if (RunShell("mount -t tmpfs -o size=72m tmpfs " + Quoted(backing_)) != 0) {
            skip_ = "this machine refuses a memory file system mount";
            return;
        }
        tmpfsMounted_ = true;
        const std::string image = backing_ + "/image";
        // mkfs clears stretches (the journal's) by punching holes into an
        // image file: the backing store is given again after it.
        if (RunShell("mkfs.ext4 -q -E nodiscard -F " + Quoted(image) + " 64M >/dev/null 2>&1 && fallocate -l 64M " +
                     Quoted(image)) != 0) {
            skip_ = "mkfs.ext4 could not make an image";
            return;
        }
        if (RunShell("mount -o loop " + Quoted(image) + " " + Quoted(mountPoint_) + " 2>/dev/null") != 0) {
            skip_ = "this machine refuses a loop mount";
            return;
        }
        mounted_ = true;
    }
    ~FailingExt4()
    {
        if (mounted_ && RunShell("umount " + Quoted(mountPoint_)) != 0)
            RunShell("umount -l " + Quoted(mountPoint_));
        if (tmpfsMounted_ && RunShell("umount " + Quoted(backing_)) != 0)
            RunShell("umount -l " + Quoted(backing_));
    }
    FailingExt4(const FailingExt4&) = delete;
    FailingExt4& operator=(const FailingExt4&) = delete;

    const std::string& SkipReason() const { return skip_; }
    const std::string& Path() const { return mountPoint_; }

    // Takes the backing store from under up to length bytes in the middle of
    // the file's largest extent (whatever lies beyond the file, the journal
    // maybe, must not fail), then fills the memory file system. False when
    // that fails.
    bool Punch(const std::string& path, std::uint64_t length)
    {
        const auto extent = LargestExtent(path);
        if (!extent || extent->second < 1 * kMiB || RunShell("sync") != 0)
            return false;
        length = std::min(length, extent->second / 2);
        const std::uint64_t from = extent->first + extent->second / 4;
        return RunShell("fallocate -p -o " + std::to_string(from) + " -l " + std::to_string(length) + " " +
                        Quoted(backing_ + "/image")) == 0 &&
               RunShell("dd if=/dev/zero of=" + Quoted(backing_ + "/fill") + " bs=1M >/dev/null 2>&1; true") == 0;
    }

private:
    TempDir dir_;
    std::string backing_;
    std::string mountPoint_;
    std::string skip_;
    bool tmpfsMounted_ = false;
    bool mounted_ = false;
};

// Bytes that never reach the device (the loop device answers that no space
// is left for them) fail the pass of the file they belong
// to, with the error, even where the range flushes along a large pass took
// the error first; the small files flushed together with it in the same
// wave are shredded, and the folder that keeps the file stays.
TEST_F(ShredderTest, AWriteBackErrorFailsTheFileItBelongsToAndNoOther)
{
    FailingExt4 ext4;
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    const std::string root = ext4.Path() + "/tree";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    const std::string big = root + "/big";
    {
        std::ofstream out(big, std::ios::binary);
        out << std::string(48 * kMiB, 'b');
    }
    std::vector<std::string> small;
    for (int i = 0; i < 6; ++i) {
        small.push_back(root + "/small-" + std::to_string(i));
        std::ofstream(small.back(), std::ios::binary) << std::string(64 * kKiB, 's');
    }
    ASSERT_TRUE(ext4.Punch(big, 4 * kMiB)) << "could not take the backing store away";
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_TRUE(Exists(big));
    for (const std::string& path : small)
        EXPECT_FALSE(Exists(path)) << path;
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(big), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
    ASSERT_EQ(host.failures.size(), 2u);
    EXPECT_EQ(host.failures[0].first, big);
    EXPECT_THAT(host.failures[0].second, HasSubstr("cannot flush to the disk: No space left on device."));
    ASSERT_EQ(host.records.size(), small.size() + 1);
    for (const FileRecord& record : host.records)
        EXPECT_EQ(record.outcome, record.path == big ? FileRecord::Outcome::Failed : FileRecord::Outcome::Shredded)
            << record.path;
}

// On ext4, files are read back from the device after their last pass:
// dense, sparse with its data far out (the image is far smaller than the
// file), and with two islands of data. Only the data is written.
TEST_F(ShredderTest, DataIsOverwrittenInPlaceOfHolesNeverFilledAndReadBackEqual)
{
    LoopMount ext4("mkfs.ext4");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    struct Case {
        const char* what;
        std::uint64_t size;
        std::vector<std::uint64_t> dataAt;  // 4 KiB of data at each
        std::uint64_t dataBytes;
    };
    const Case cases[] = {
        {"dense", 256 * kKiB, {}, 256 * kKiB},
        {"sparse, 1 GiB with 4 KiB of data", std::uint64_t{1} << 30, {512 * kMiB}, 4 * kKiB},
        {"sparse, two islands", 64 * kMiB, {0, 40 * kMiB}, 8 * kKiB},
    };
    for (const Case& c : cases) {
        const std::string path = ext4.Path() + "/file";
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            if (c.dataAt.empty())
                ASSERT_EQ(::pwrite(fd, std::string(c.size, 'd').data(), c.size, 0), static_cast<ssize_t>(c.size));
            for (const std::uint64_t at : c.dataAt)
                ASSERT_EQ(::pwrite(fd, std::string(4 * kKiB, 'd').data(), 4 * kKiB, static_cast<off_t>(at)), 4096);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
            ASSERT_EQ(::fsync(fd), 0);
            ::close(fd);
        }
        std::vector<std::uint64_t> written;
        shredder.SetStepHook([&](const StepEvent& event) {
            if (event.step == ShredStep::PassDurable)
                written.push_back(event.written);
        });
        host.records.clear();

        EXPECT_TRUE(shredder.ShredFile(path, 3)) << c.what;

        EXPECT_FALSE(Exists(path)) << c.what;
        EXPECT_EQ(written, std::vector<std::uint64_t>(3, c.dataBytes)) << c.what;
        ASSERT_EQ(host.records.size(), 1u) << c.what;
        EXPECT_EQ(host.records[0].size, c.size) << c.what;
        EXPECT_EQ(host.records[0].verdict.readBack, ReadBackResult::Equal) << c.what;
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

// What the read-back finds: equal; skipped when switched off or when there
// was nothing to write; other bytes on the device after the last flush (put
// there through the shred's own handle) fail the file, which is kept under
// its name with a reason.
TEST_F(ShredderTest, TheReadBackDecidesWhetherTheLastPassIsProven)
{
    struct Case {
        const char* what;
        std::string content;
        int passes;
        bool verify;
        bool overwritten;  // other bytes put on the device after the last flush
        ReadBackResult readBack;
        const char* reason;  // part of the verdict's reason
    };
    const Case cases[] = {
        {"equal", std::string(10000, 'e'), 2, true, false, ReadBackResult::Equal, ""},
        {"switched off", std::string(10000, 'e'), 2, false, false, ReadBackResult::Skipped,
         "not read back: switched off"},
        {"no data", "", 2, true, false, ReadBackResult::Skipped, "the file held no data"},
        {"no pass", "data", 0, true, false, ReadBackResult::Skipped, "no pass was made"},
        {"differs", std::string(10000, 'e'), 2, true, true, ReadBackResult::Differs,
         "the disk gave back other bytes than the last pass wrote"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.WriteFile("f", c.content);
        shredder.SetVerify(c.verify);
        shredder.SetStepHook([&](const StepEvent& event) {
            if (c.overwritten && event.step == ShredStep::PassDurable && event.pass == c.passes) {
                const std::string other(c.content.size(), 'o');
                EXPECT_EQ(::pwrite(event.descriptor, other.data(), other.size(), 0),
                          static_cast<ssize_t>(other.size()));
                EXPECT_EQ(::fdatasync(event.descriptor), 0);
            }
        });
        host.records.clear();
        host.failures.clear();
        if (c.overwritten)
            dialogs.AnswerBox(IDOK);

        EXPECT_EQ(shredder.ShredFile(path, c.passes), !c.overwritten) << c.what;

        ASSERT_EQ(host.records.size(), 1u) << c.what;
        const FileRecord& record = host.records[0];
        EXPECT_EQ(record.verdict.readBack, c.readBack) << c.what;
        EXPECT_THAT(record.verdict.reason, HasSubstr(c.reason)) << c.what;
        EXPECT_EQ(Exists(path), c.overwritten) << c.what;
        if (c.overwritten) {
            EXPECT_EQ(record.outcome, FileRecord::Outcome::Failed);
            ASSERT_EQ(host.failures.size(), 1u);
            EXPECT_EQ(host.failures[0].first, path);
            EXPECT_THAT(host.failures[0].second, HasSubstr("the last pass did not read back: the disk gave back "
                                                           "other bytes than the pass wrote"));
            EXPECT_EQ(ReadFileBytes(path), std::string(c.content.size(), 'o'));
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }
    }
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(Unable(dir / "f"), "Information", kInformation)});
}

} // namespace
} // namespace vz::test
