// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MountTable.h"

#include "platform/ExtentMap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace vz::test {
namespace {

struct LineCase {
    const char* title;
    const char* line;
    std::optional<Mount> mount;
};

class MountLineTest : public ::testing::TestWithParam<LineCase> {};

// Every field the table gives, escapes undone, with or without the optional
// fields before the "-"; a line that is not one gives nothing.
TEST_P(MountLineTest, GivesEveryFieldUnescaped)
{
    const std::optional<Mount> parsed = ParseMountLine(GetParam().line);
    ASSERT_EQ(parsed.has_value(), GetParam().mount.has_value());
    if (!parsed)
        return;
    const Mount& want = *GetParam().mount;
    EXPECT_EQ(parsed->id, want.id);
    EXPECT_EQ(parsed->parentId, want.parentId);
    EXPECT_EQ(parsed->root, want.root);
    EXPECT_EQ(parsed->point, want.point);
    EXPECT_EQ(parsed->options, want.options);
    EXPECT_EQ(parsed->type, want.type);
    EXPECT_EQ(parsed->source, want.source);
    EXPECT_EQ(parsed->superOptions, want.superOptions);
}

INSTANTIATE_TEST_SUITE_P(
    , MountLineTest,
    ::testing::Values(
        LineCase{"OptionalFields", "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue",
                 Mount{36, 35, "/mnt1", "/mnt2", "rw,noatime", "ext3", "/dev/root", "rw,errors=continue"}},
        LineCase{"NoOptionalFields", "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw,data=journal",
                 Mount{25, 1, "/", "/", "rw,relatime", "ext4", "/dev/sda1", "rw,data=journal"}},
        LineCase{"EscapedBlankTabNewlineAndBackslash",
                 "40 25 0:40 /a\\040b /media/my\\011disk\\012x\\134y rw - vfat /dev/sdb\\0401 rw",
                 Mount{40, 25, "/a b", "/media/my\tdisk\nx\\y", "rw", "vfat", "/dev/sdb 1", "rw"}},
        LineCase{"NoDash", "25 1 8:1 / / rw,relatime ext4 /dev/sda1 rw", std::nullopt},
        LineCase{"NotANumber", "x 1 8:1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
        LineCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.title); });

// The real table holds the mount of "/", found by the id statx tells; an id
// that no mount has is a failure with ENOENT.
TEST(MountTableTest, FindsTheRootsMountByItsId)
{
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &sx), 0);
    if (!(sx.stx_mask & STATX_MNT_ID))
        GTEST_SKIP() << "the kernel tells no mount ids";

    const Result<Mount> root = MountWithId(sx.stx_mnt_id);
    const Result<Mount> none = MountWithId(0);

    ASSERT_TRUE(root.Ok()) << root.Error().reason;
    EXPECT_EQ(root->point, "/");
    ASSERT_FALSE(none.Ok());
    EXPECT_EQ(none.Errno(), ENOENT);
    const Result<std::vector<Mount>> missing = ReadMountTable("/nonexistent/mountinfo");
    ASSERT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Errno(), ENOENT);
    EXPECT_EQ(missing.Error().reason, "cannot read /nonexistent/mountinfo");
}

// An overlay whose upper layer's path holds a comma: the table escapes it
// (\054), so the option it belongs to is found whole, and unescaped.
TEST(MountTableTest, AnOptionValueWithACommaComesWhole)
{
    const std::optional<Mount> parsed = ParseMountLine(
        "50 25 0:50 / /merged rw - overlay overlay rw,lowerdir=/low,upperdir=/up\\054per,workdir=/work");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(MountOptionValue(parsed->superOptions, "upperdir"), "/up,per");
    EXPECT_EQ(MountOptionValue(parsed->superOptions, "workdir"), "/work");
}

} // namespace
} // namespace vz::test
