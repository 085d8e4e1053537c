// SPDX-License-Identifier: GPL-3.0-or-later
// The user's trash shredded item by item: each item's record goes with it,
// a failed item keeps its record, and other users' trash is never touched.
#include "engine/remnants/TrashFolders.h"

#include "engine/ShredderFixture.h"

namespace vz::test {
namespace {

const std::string kUid = std::to_string(::geteuid());

std::string TrashInfo(const std::string& name)
{
    return "[Trash Info]\nPath=/home/someone/" + name + "\nDeletionDate=2026-12-01T10:00:00\n";
}

// A trash folder with its files/ and info/, and an item trashed into it.
void MakeTrash(const TempDir& dir, const std::string& trash)
{
    dir.MakeDir(trash + "/files");
    dir.MakeDir(trash + "/info");
}
void Trashed(const TempDir& dir, const std::string& trash, const std::string& name, const std::string& content)
{
    dir.WriteFile(trash + "/files/" + name, content);
    dir.WriteFile(trash + "/info/" + name + ".trashinfo", TrashInfo(name));
}

using TrashTest = ShredderTest;

TEST_F(TrashTest, EveryItemGoesWithItsRecordAndItsFolderSize)
{
    MakeTrash(dir, "Trash");
    Trashed(dir, "Trash", "letter.txt", "dear someone");
    dir.WriteFile("Trash/files/photos/2026/a.jpg", "jpeg");
    dir.WriteFile("Trash/files/photos/b.jpg", "jpeg");
    dir.WriteFile("Trash/info/photos.trashinfo", TrashInfo("photos"));
    dir.WriteFile("Trash/directorysizes", "8 1764583200 photos\n12 1764583300 old%20notes\n");
    // A trash on another drive, at its top.
    MakeTrash(dir, "drive/.Trash-" + kUid);
    Trashed(dir, "drive/.Trash-" + kUid, "notes with space.txt", "remember");

    const std::vector<std::string> folders = FindTrashFolders(dir / "Trash", {dir / "drive"});
    ASSERT_EQ(folders, (std::vector<std::string>{dir / "Trash", dir / "drive/.Trash-" + kUid}));
    EXPECT_TRUE(ShredTrash(folders, shredder, 1, state));

    EXPECT_EQ(Names(dir / "Trash/files"), std::vector<std::string>{});
    EXPECT_EQ(Names(dir / "Trash/info"), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(dir / "Trash/directorysizes"), "12 1764583300 old%20notes\n");
    EXPECT_EQ(Names(dir / ("drive/.Trash-" + kUid + "/files")), std::vector<std::string>{});
    EXPECT_EQ(Names(dir / ("drive/.Trash-" + kUid + "/info")), std::vector<std::string>{});
    EXPECT_EQ(state.WipedCount, 4);
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(TrashTest, AnItemThatCannotBeShreddedKeepsItsRecord)
{
    if (!LeasesWorkIn(dir))
        GTEST_SKIP() << "this file system does not report other openers";
    MakeTrash(dir, "Trash");
    Trashed(dir, "Trash", "busy.doc", "still open");
    Trashed(dir, "Trash", "done.doc", "closed");
    const std::string busy = dir / "Trash/files/busy.doc";
    OpenInOtherProcess holder(busy);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(ShredTrash(FindTrashFolders(dir / "Trash", {dir.Path()}), shredder, 1, state));

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(Unable(busy), "Information", kInformation)});
    EXPECT_EQ(Names(dir / "Trash/files"), std::vector<std::string>{"busy.doc"});
    EXPECT_EQ(ReadFileBytes(busy), "still open");
    EXPECT_EQ(Names(dir / "Trash/info"), std::vector<std::string>{"busy.doc.trashinfo"});
}

TEST_F(TrashTest, AStopEndsTheTrashBeforeTheNextItem)
{
    MakeTrash(dir, "Trash");
    Trashed(dir, "Trash", "a.txt", "a");
    state.StopRequested = true;

    EXPECT_FALSE(ShredTrash({dir / "Trash"}, shredder, 1, state));

    EXPECT_EQ(Names(dir / "Trash/files"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Names(dir / "Trash/info"), std::vector<std::string>{"a.txt.trashinfo"});
}

// Which trash folders of a drive are this user's to shred.
struct FoundCase {
    const char* name;
    std::function<void(const TempDir&)> make;  // under dir/drive
    std::vector<std::string> found;            // relative to dir/drive
};

class TrashFoldersFound : public ::testing::TestWithParam<FoundCase> {};

void MakeSharedTrash(const TempDir& dir, mode_t mode)
{
    MakeTrash(dir, "drive/.Trash/" + kUid);
    ASSERT_EQ(::chmod((dir / "drive/.Trash").c_str(), mode), 0);
}

const FoundCase kFoundCases[] = {
    {"SharedWithStickyBit", [](const TempDir& dir) { MakeSharedTrash(dir, 01777); }, {".Trash/" + kUid}},
    {"SharedWithoutStickyBit", [](const TempDir& dir) { MakeSharedTrash(dir, 0777); }, {}},
    {"SharedThroughALink",
     [](const TempDir& dir) {
         MakeTrash(dir, "elsewhere/" + kUid);
         ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 01777), 0);
         dir.MakeDir("drive");
         ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "drive/.Trash").c_str()), 0);
     },
     {}},
    {"OwnAndShared",
     [](const TempDir& dir) {
         MakeSharedTrash(dir, 01777);
         MakeTrash(dir, "drive/.Trash-" + kUid);
     },
     {".Trash/" + kUid, ".Trash-" + kUid}},
    {"OwnIsALink",
     [](const TempDir& dir) {
         MakeTrash(dir, "elsewhere");
         dir.MakeDir("drive");
         ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / ("drive/.Trash-" + kUid)).c_str()), 0);
     },
     {}},
    {"AnotherUsersFolderUnderOurName",
     [](const TempDir& dir) {
         if (::geteuid() != 0)
             GTEST_SKIP() << "giving a folder to another user needs root";
         MakeTrash(dir, "drive/.Trash-" + kUid);
         ASSERT_EQ(::chown((dir / ("drive/.Trash-" + kUid)).c_str(), 4242, 4242), 0);
     },
     {}},
};

TEST_P(TrashFoldersFound, OnlyTheUsersOwnRealFolders)
{
    TempDir dir;
    GetParam().make(dir);
    if (::testing::Test::IsSkipped())
        return;
    std::vector<std::string> expected;
    for (const std::string& relative : GetParam().found)
        expected.push_back(dir / ("drive/" + relative));
    EXPECT_EQ(FindTrashFolders(dir / "no-home-trash", {dir / "drive"}), expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, TrashFoldersFound, ::testing::ValuesIn(kFoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrashTest, AnotherUsersTrashIsNeverTouched)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's trash needs root to set up";
    MakeTrash(dir, "drive/.Trash-4242");
    Trashed(dir, "drive/.Trash-4242", "theirs.txt", "not yours");
    ASSERT_EQ(std::system(("chown -R 4242:4242 '" + (dir / "drive/.Trash-4242") + "'").c_str()), 0);
    // Even named directly, a folder that is not this user's yields nothing.
    const std::string theirs = dir / "drive/.Trash-4242";

    EXPECT_TRUE(ShredTrash({theirs}, shredder, 1, state));
    ForgetTrashItem(theirs, "theirs.txt");

    EXPECT_EQ(ReadFileBytes(theirs + "/files/theirs.txt"), "not yours");
    EXPECT_EQ(Names(theirs + "/info"), std::vector<std::string>{"theirs.txt.trashinfo"});
}

} // namespace
} // namespace vz::test
