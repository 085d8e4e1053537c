// SPDX-License-Identifier: GPL-3.0-or-later
// The user's trash shredded item by item: each item's record goes with it,
// a failed item keeps its record, and other users' trash is never touched.
#include "engine/remnants/TrashFolders.h"

#include "engine/ShredderFixture.h"
#include "support/LoopMount.h"

namespace vz::test {
namespace {

// The effective uid as text, which names this user's folders: .Trash-<uid> at a drive's top and
// <uid> inside a shared .Trash.
const std::string kUid = std::to_string(::geteuid());

// Record text in the trashinfo layout, with a fixed path under a home and a fixed deletion date.
std::string TrashInfo(const std::string& name)
{
    return "[Trash Info]\nPath=/home/someone/" + name + "\nDeletionDate=2026-12-01T10:00:00\n";
}

// A trash folder with its files/ and info/, and an item trashed into it.
void MakeTrash(const TempDir& dir, const std::string& trash)
{
    // files/ holds the trashed items and info/ their records; an item goes into a trash folder
    // only through Trashed.
    dir.MakeDir(trash + "/files");
    dir.MakeDir(trash + "/info");
}
// The record is named after the item with .trashinfo added, as the shredder pairs them.
void Trashed(const TempDir& dir, const std::string& trash, const std::string& name, const std::string& content)
{
    dir.WriteFile(trash + "/files/" + name, content);
    dir.WriteFile(trash + "/info/" + name + ".trashinfo", TrashInfo(name));
}

using TrashTest = ShredderTest;

// The photos folder has a line in directorysizes, and the shred removes that line; old notes has
// no item, so its line stays. WipedCount is 4 for the four files: letter.txt, the two photos and
// the note on the drive.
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

    // The home trash comes first, then the trash folders found at each drive's top.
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

// Another process holds busy.doc open. The one Information box is answered with IDOK, and
// ShredTrash returns false while done.doc and its record are gone.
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

// The stop is already set when the run begins, so not even the first item is taken, and the result
// is false.
TEST_F(TrashTest, AStopEndsTheTrashBeforeTheNextItem)
{
    MakeTrash(dir, "Trash");
    Trashed(dir, "Trash", "a.txt", "a");
    state.StopRequested = true;

    EXPECT_FALSE(ShredTrash({dir / "Trash"}, shredder, 1, state));

    EXPECT_EQ(Names(dir / "Trash/files"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Names(dir / "Trash/info"), std::vector<std::string>{"a.txt.trashinfo"});
}

// Another user of the machine, in a process of its own, who owns the top
// folder of a drive: when told, it renames this user's trash folder there
// and puts a link in its place that leads to this user's documents.
class TrashSwapper {
public:
    // The uid of the other user, also given the drive's top folder in the swap test.
    static constexpr uid_t kUser = 4242;

    // There are two pipes: the parent writes to go, and the child answers on done. The child makes
    // evil/files, a link to the documents, before it waits, so at the go it only has to rename the
    // trash and make a link. If a pipe fails, pid_, go_ and done_ stay -1, and Swap returns false.
    TrashSwapper(const std::string& top, const std::string& trashName, const std::string& documents)
    {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char go = 0;
            // Only system calls from here: the parent may run threads.
            const bool ready = ::chdir(top.c_str()) == 0 && ::setgid(kUser) == 0 && ::setuid(kUser) == 0 &&
                               ::mkdir("evil", 0755) == 0 && ::symlink(documents.c_str(), "evil/files") == 0;
            // A failed setup exits 1, and so does a read that gets no byte, as when the parent
            // closes go without writing.
            if (!ready || ::read(toChild[0], &go, 1) != 1)
                ::_exit(1);
            // The real trash moves aside to moved-trash, and a link to evil takes its name, so a
            // path through the old name to files now leads to the documents.
            const bool swapped =
                ::rename(trashName.c_str(), "moved-trash") == 0 && ::symlink("evil", trashName.c_str()) == 0;
            const char done = swapped ? 'y' : 'n';
            ::_exit(::write(toParent[1], &done, 1) == 1 && swapped ? 0 : 1);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        // The parent keeps only the write end of go and the read end of done; the child's ends
        // were closed above.
        go_ = toChild[1];
        done_ = toParent[0];
    }
    // Closing go_ first lets a child still waiting read end of file and exit, so waitpid does not
    // block forever.
    ~TrashSwapper()
    {
        ::close(go_);
        ::close(done_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }

    // Swaps the folder now, and waits until it is done; true when it was.
    bool Swap()
    {
        // Blocks until the child has answered, so the swap is finished before the caller goes on.
        char answer = 0;
        return ::write(go_, "g", 1) == 1 && ::read(done_, &answer, 1) == 1 && answer == 'y';
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    int done_ = -1;
};

// The trash of a drive whose top folder another user owns: the folder swapped
// for a link as the first item is taken leads the other items nowhere else.
TEST_F(TrashTest, ATrashFolderSwappedForALinkMidRunLeadsNowhereElse)
{
    LoopMount drive("mkfs.ext4");
    if (!drive.SkipReason().empty())
        GTEST_SKIP() << drive.SkipReason();
    const std::string trashName = ".Trash-" + kUid;
    const std::string trash = drive.Path() + "/" + trashName;
    // The other user owns the drive's top folder, where the trash folder is renamed and replaced.
    ASSERT_EQ(::chown(drive.Path().c_str(), TrashSwapper::kUser, TrashSwapper::kUser), 0);
    for (const char* name : {"a.doc", "b.doc"}) {
        dir.WriteFile(std::string("Documents/") + name, "the user's own document");
        ASSERT_EQ(RunShell("mkdir -p '" + trash + "/files' '" + trash + "/info' && printf trashed > '" + trash +
                           "/files/" + name + "' && printf record > '" + trash + "/info/" + name + ".trashinfo'"),
                  0);
    }
    TrashSwapper other(drive.Path(), trashName, dir / "Documents");
    bool swapped = false;
    // The first status of the run swaps the folder; later statuses leave swapped as it is.
    host.onStatus = [&](const std::string&) {
        if (!swapped)
            swapped = other.Swap();
    };

    // The home trash named here is never made, so the drive's trash is the only folder found.
    const std::vector<std::string> folders = FindTrashFolders(dir / "no-home-trash", {drive.Path()});
    ASSERT_EQ(folders, std::vector<std::string>{trash});
    // The run still succeeds: the documents stay whole, and the items are shredded in moved-trash,
    // where the folder went.
    EXPECT_TRUE(ShredTrash(folders, shredder, 1, state));

    ASSERT_TRUE(swapped);
    EXPECT_EQ(ReadFileBytes(dir / "Documents/a.doc"), "the user's own document");
    EXPECT_EQ(ReadFileBytes(dir / "Documents/b.doc"), "the user's own document");
    // What was trashed is shredded where the folder went, records and all.
    EXPECT_EQ(Names(drive.Path() + "/moved-trash/files"), std::vector<std::string>{});
    EXPECT_EQ(Names(drive.Path() + "/moved-trash/info"), std::vector<std::string>{});
    EXPECT_TRUE(dialogs.Asked().empty());
}

// Which trash folders of a drive are this user's to shred.
struct FoundCase {
    const char* name;
    std::function<void(const TempDir&)> make;  // under dir/drive
    std::vector<std::string> found;            // relative to dir/drive
    // Passed over, and why (relative to dir/drive).
    std::vector<std::pair<std::string, PassedOverTrash::Why>> passedOver = {};
};

using Why = PassedOverTrash::Why;

class TrashFoldersFound : public ::testing::TestWithParam<FoundCase> {};

// Makes .Trash/<uid> with files/ and info/, then sets the mode of the shared .Trash; 01777
// includes the sticky bit.
void MakeSharedTrash(const TempDir& dir, mode_t mode)
{
    MakeTrash(dir, "drive/.Trash/" + kUid);
    ASSERT_EQ(::chmod((dir / "drive/.Trash").c_str(), mode), 0);
}

// Only a shared .Trash with the sticky bit, or this user's own real .Trash-<uid>, is found; a
// link, a folder without the sticky bit, a file or a folder owned by uid 4242 is passed over with
// its why. With both kinds present, the shared folder is listed first.
const FoundCase kFoundCases[] = {
    {"SharedWithStickyBit", [](const TempDir& dir) { MakeSharedTrash(dir, 01777); }, {".Trash/" + kUid}},
    {"SharedWithoutStickyBit",
     [](const TempDir& dir) { MakeSharedTrash(dir, 0777); },
     {},
     {{".Trash/" + kUid, Why::NotSticky}}},
    {"SharedThroughALink",
     [](const TempDir& dir) {
         MakeTrash(dir, "elsewhere/" + kUid);
         ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 01777), 0);
         dir.MakeDir("drive");
         ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "drive/.Trash").c_str()), 0);
     },
     {},
     {{".Trash/" + kUid, Why::Link}}},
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
     {},
     {{".Trash-" + kUid, Why::Link}}},
    {"OwnIsAFile", [](const TempDir& dir) { dir.WriteFile("drive/.Trash-" + kUid, ""); }, {},
     {{".Trash-" + kUid, Why::NotFolder}}},
    {"AnotherUsersFolderUnderOurName",
     [](const TempDir& dir) {
         // GTEST_SKIP here returns only from this lambda, so the test body checks IsSkipped after
         // calling make.
         if (::geteuid() != 0)
             GTEST_SKIP() << "giving a folder to another user needs root";
         MakeTrash(dir, "drive/.Trash-" + kUid);
         ASSERT_EQ(::chown((dir / ("drive/.Trash-" + kUid)).c_str(), 4242, 4242), 0);
     },
     {},
     {{".Trash-" + kUid, Why::OtherOwner}}},
};

TEST_P(TrashFoldersFound, OnlyTheUsersOwnRealFolders)
{
    TempDir dir;
    GetParam().make(dir);
    // A skip inside make would otherwise let the checks below run on a drive that was never set
    // up.
    if (::testing::Test::IsSkipped())
        return;
    std::vector<std::string> expected;
    for (const std::string& relative : GetParam().found)
        expected.push_back(dir / ("drive/" + relative));
    std::vector<PassedOverTrash> expectedPassedOver;
    for (const auto& [relative, why] : GetParam().passedOver)
        expectedPassedOver.push_back({dir / ("drive/" + relative), why});
    std::vector<PassedOverTrash> passedOver;
    EXPECT_EQ(FindTrashFolders(dir / "no-home-trash", {dir / "drive"}, &passedOver), expected);
    EXPECT_EQ(passedOver, expectedPassedOver);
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

    // The result is true although nothing is taken, and the folder is passed to ShredTrash
    // directly, without FindTrashFolders.
    EXPECT_TRUE(ShredTrash({theirs}, shredder, 1, state));
    // Forgetting the item by name leaves the other user's record in place as well.
    ForgetTrashItem(theirs, "theirs.txt");

    EXPECT_EQ(ReadFileBytes(theirs + "/files/theirs.txt"), "not yours");
    EXPECT_EQ(Names(theirs + "/info"), std::vector<std::string>{"theirs.txt.trashinfo"});
}

} // namespace
} // namespace vz::test
