// SPDX-License-Identifier: GPL-3.0-or-later
// Where the passes landed, on real file systems made for the test: a file
// is made as a user would (a reflink copy, a nodatacow mark, a journal
// attribute), then overwritten twice as the shredder does it (one handle
// open for writing, the map read before the first pass and after each
// flushed pass), and the verdict is what the file system's own map proves.

#include "engine/file/OverwriteCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/ScratchMount.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

using ::testing::HasSubstr;

struct MapCase {
    const char* name;
    const char* fileSystem;  // what ScratchMount makes
    const char* options;
    const char* make;  // shell commands that make the file "$F"
    OverwriteVerdict verdict;
    const char* because;  // part of the reason
};

const char* const kData = "head -c 262144 /dev/urandom > \"$F\"";

// Every file of the mount but the one overwritten, with its bytes.
std::map<std::string, std::string> Others(const std::string& root, const std::string& file)
{
    std::map<std::string, std::string> others;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path() != file)
            others[entry.path()] = ReadFileBytes(entry.path());
    }
    return others;
}

class OverwriteCheckOn : public ::testing::TestWithParam<MapCase> {};

TEST_P(OverwriteCheckOn, TellsWhereThePassesLanded)
{
    const MapCase& c = GetParam();
    ScratchMount mount(c.fileSystem, c.options);
    const std::string file = mount.Make("secret", c.make);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    ASSERT_NE(file, "") << c.make;
    const std::map<std::string, std::string> others = Others(mount.Path(), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);

    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OverwriteCheck check;
    check.Before(fd);
    for (char pass : {'\x55', '\xAA'}) {
        const std::string bytes(static_cast<std::size_t>(st.st_size), pass);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(::fdatasync(fd), 0);
        check.AfterPass(fd);
    }
    ::close(fd);

    EXPECT_EQ(Name(check.Verdict()), std::string(Name(c.verdict))) << check.Reason();
    EXPECT_THAT(check.Reason(), HasSubstr(c.because));
    // Whatever the verdict, no other file was touched: a reflink's original
    // keeps its bytes.
    EXPECT_EQ(Others(mount.Path(), file), others);
}

INSTANTIATE_TEST_SUITE_P(
    , OverwriteCheckOn,
    ::testing::Values(
        MapCase{"Ext4", "mkfs.ext4", "", kData, OverwriteVerdict::InPlace, "very blocks"},
        // A pass over a hole fills it; no old bytes were there to leave behind.
        MapCase{"Ext4SparseFile", "mkfs.ext4", "",
                "truncate -s 4M \"$F\" && head -c 8192 /dev/urandom | dd of=\"$F\" bs=4096 seek=300 conv=notrunc "
                "status=none",
                OverwriteVerdict::InPlace, "very blocks"},
        MapCase{"Btrfs", "mkfs.btrfs", "", kData, OverwriteVerdict::Moved, "(copy-on-write)"},
        // Kept in the metadata, which moves at every write whatever the file's mark.
        MapCase{"BtrfsSmallFileInline", "mkfs.btrfs", "", "printf secret > \"$F\"", OverwriteVerdict::Moved,
                "own records"},
        // The mark works only on a file without data yet.
        MapCase{"BtrfsNoDataCow", "mkfs.btrfs", "",
                "touch \"$F\" && chattr +C \"$F\" && head -c 262144 /dev/urandom >> \"$F\"", OverwriteVerdict::InPlace,
                "very blocks"},
        MapCase{"XfsReflinkCopy", "mkfs.xfs", "",
                "head -c 262144 /dev/urandom > \"$F.orig\" && cp --reflink=always \"$F.orig\" \"$F\"",
                OverwriteVerdict::Shared, "another file or a snapshot"},
        MapCase{"Tmpfs", "tmpfs", "", kData, OverwriteVerdict::Unchecked, "no map"},
        MapCase{"Overlay", "overlay", "", kData, OverwriteVerdict::Moved, "lower layer"},
        // A small file kept inside its inode, which goes through the journal.
        MapCase{"Ext4InlineData", "mkfs.ext4 -O inline_data", "", "printf secret > \"$F\"",
                OverwriteVerdict::Journaled, "inside its inode"},
        MapCase{"Ext4DataJournal", "mkfs.ext4", "data=journal", kData, OverwriteVerdict::Journaled,
                "(data=journal)"},
        MapCase{"Ext4JournalAttribute", "mkfs.ext4", "", "head -c 262144 /dev/urandom > \"$F\" && (chattr +j \"$F\" 2>/dev/null || exit 77)",
                OverwriteVerdict::Journaled, "(attribute j)"}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(OverwriteCheck, WithoutAnyLookSaysNothingWasRead)
{
    const OverwriteCheck check;
    EXPECT_EQ(check.Verdict(), OverwriteVerdict::Unchecked);
    EXPECT_EQ(check.Reason(), "the file system's map of the file was not read");
}

} // namespace
} // namespace vz::test
