// SPDX-License-Identifier: GPL-3.0-or-later
// The free space of a drive and the trash as rows of the wipe list: added
// from the context menu, run by Start wipe with the other entries, saved and
// loaded with the default list.

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QTimer>

#include <gmock/gmock.h>

#include "AppFixture.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "words/FreeSpaceWords.h"
#include "words/ProgressText.h"
#include "platform/Files.h"
#include "platform/RemnantEntry.h"
#include "support/LoopMount.h"
#include "wipelist/TListView.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {

constexpr unsigned kConfirmation = 0x2121;
constexpr unsigned kFullDriveQuestion = 0x2134;
const std::string kTrashRow = "Trash (the home trash and the trash of mounted drives)";
const std::string kPickerTitle = "Choose a folder on the drive whose free space to wipe:";
const std::string kStartQuestion = "You will wipe files and can not be recovered, continue?";

std::uint64_t FreeBlocks(const std::string& path)
{
    struct statvfs facts {};
    EXPECT_EQ(::statvfs(path.c_str(), &facts), 0) << path;
    return facts.f_bfree;
}

// The question before a fill, as the run words it for folder now.
std::string FullDriveQuestion(const std::string& folder, const std::string& drive)
{
    FillSpace space;
    EXPECT_EQ(LookAtFreeSpace(folder, space), 0);
    return "The drive of \"" + drive + "\" (" + space.fileSystem + ", " +
           FormatBytes(static_cast<double>(space.Reachable())) + " free) will be full for about " +
           FormatDuration(EstimatedFillSeconds(space, std::nullopt)) +
           " while its free space is wiped. Other programs may fail to write to it meanwhile.\n\nWipe its free "
           "space now?";
}

// The offer after a run in which one file on drive moved, as the run words
// it for the drive's free space now (a fill gives back all it took).
AskedBox ReachOffer(const std::string& drive)
{
    // Committed first, as the run does before it asks: the space the fill
    // gave back counts as free.
    const UniqueFd folder(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(::syncfs(folder.Get()), 0);
    FillSpace space;
    EXPECT_EQ(LookAtFreeSpace(drive, space), 0);
    return Box("1 file on " + drive +
                   " was moved by the file system: its old bytes may remain in its free space. Wipe the free space "
                   "of " +
                   drive + " now? The drive will be full for about " +
                   FormatDuration(EstimatedFillSeconds(space, std::nullopt)) + ".",
               "Confirmation", kFullDriveQuestion);
}

class RemnantRowsTest : public AppTest {
protected:
    RemnantRowsTest()
    {
        w.FinishStartup();
        w.form1->SetTrashFolders([this] { return std::vector<std::string>{trash.Path()}; });
    }

    std::string Shown(int row) const { return w.form1->ListView1->topLevelItem(row)->text(0).toStdString(); }
    std::string ToolTip(int row) const
    {
        return w.form1->ListView1->topLevelItem(row)->data(0, Qt::ToolTipRole).toString().toStdString();
    }

    void Trashed(const std::string& name, const std::string& content)
    {
        trash.WriteFile("files/" + name, content);
        trash.WriteFile("info/" + name + ".trashinfo", "[Trash Info]\nPath=/x/" + name + "\n");
    }

    TempDir trash;
    Windows w{dialogs, desktop, errors};
};

TEST_F(RemnantRowsTest, ContextMenuAddsTheFreeSpaceOfADriveAndTheTrashOnce)
{
    TempDir dir;
    dialogs.AnswerBrowseFolder(dir.Path());
    w.form1->AddFreeSpace1->trigger();
    dialogs.AnswerBrowseFolder("");
    w.form1->AddFreeSpace1->trigger();
    w.form1->AddTrash1->trigger();
    w.form1->AddTrash1->trigger();

    ASSERT_EQ(w.form1->List().Count(), 2);
    EXPECT_EQ(w.form1->List().Caption(0), FreeSpaceCaption(dir.Path()));
    EXPECT_EQ(w.form1->List().Status(0), "Free space");
    EXPECT_EQ(Shown(0), FreeSpaceRowText(dir.Path()));
    EXPECT_EQ(Shown(0).rfind("Free space of " + DriveOf(dir.Path()) + " (", 0), 0u) << Shown(0);
    EXPECT_EQ(w.form1->List().Caption(1), TrashCaption());
    EXPECT_EQ(w.form1->List().Status(1), "Trash");
    EXPECT_EQ(Shown(1), kTrashRow);
    // Pointed at, the rows say the same at length, never the list file's spelling.
    EXPECT_EQ(ToolTip(0), Shown(0));
    EXPECT_EQ(ToolTip(1), kTrashRow);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{{"BrowseFolder", kPickerTitle, "", 0},
                                                      {"BrowseFolder", kPickerTitle, "", 0}}));
}

TEST_F(RemnantRowsTest, RowsAreSavedAndLoadedWithTheDefaultList)
{
    TempDir install;
    Store("Installdir", TextValue(install.Path() + "/"));
    Windows again(dialogs, desktop, errors);
    TempDir dir;
    again.form1->List().AddClassifiedEntry("/a/file");
    dialogs.AnswerBrowseFolder(dir.Path());
    again.form1->AddFreeSpace1->trigger();
    again.form1->AddTrash1->trigger();
    // A relative path from the command line that looks like one of them stays a path.
    again.form1->List().AddClassifiedEntry(PathCaption("::trash::"));

    again.form1->SaveasDefault1->trigger();
    EXPECT_EQ(ReadFileBytes(install / "Wipefiles.wfl"),
              "/a/file\r\n::free-space::" + dir.Path() + "\r\n::trash::\r\n./::trash::\r\n");
    again.form1->Loadlist1->trigger();

    ASSERT_EQ(again.form1->List().Count(), 4);
    const std::vector<std::string> statuses = {again.form1->List().Status(0), again.form1->List().Status(1),
                                               again.form1->List().Status(2), again.form1->List().Status(3)};
    EXPECT_EQ(statuses, (std::vector<std::string>{"None", "Free space", "Trash", "None"}));
    EXPECT_EQ(again.form1->ListView1->topLevelItem(2)->text(0).toStdString(), kTrashRow);
}

// A run over a file, the trash and the free space of an ext4 drive: the
// extra question comes after the usual confirmation, each row gets its status, the
// second panel tells how far the fill has come.
TEST_F(RemnantRowsTest, StartWipeRunsThemInListOrderWithTheOtherEntries)
{
    LoopMount mount("mkfs.ext4");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const std::string file = dir.WriteFile("a.txt", "secret");
    Trashed("old.txt", "old secret");
    const std::uint64_t freeBefore = FreeBlocks(mount.Path());
    w.form1->List().AddClassifiedEntry(file);
    w.form1->AddTrash1->trigger();
    dialogs.AnswerBrowseFolder(mount.Path());
    w.form1->AddFreeSpace1->trigger();
    w.form1->EngineFreeSpace().SetProgressInterval(std::chrono::nanoseconds(0));
    std::vector<std::string> panels;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string text = w.form1->StatusPanel1->text().toStdString();
        if (w.form1->StatusText() == "Wiping free space of " + mount.Path() && !text.empty()
            && (panels.empty() || panels.back() != text))
            panels.push_back(text);
    });
    watch.start(0);
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDYES);
    const std::string question = FullDriveQuestion(mount.Path(), mount.Path());
    w.form1->SpeedButton1->click();
    watch.stop();

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(kStartQuestion, "Confirmation", kConfirmation),
                                                      Box(question, "Confirmation", kFullDriveQuestion)}));
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
    EXPECT_EQ(w.form1->List().Status(1), "Deleted");
    EXPECT_EQ(w.form1->List().Status(2), "Wiped");
    // The free-space row's tooltip says in bytes what the fill covered and
    // what it could not reach; the run report has the same figures.
    const std::string tip =
        w.form1->List().ListView1()->Entry(2)->data(1, Qt::ToolTipRole).toString().toStdString();
    EXPECT_THAT(tip, ::testing::MatchesRegex(mount.Path() + ": the fill covered [0-9,]+ bytes \\([^)]*\\) of the "
                                                            "free space; [0-9,]+ bytes \\([^)]*\\) were not "
                                                            "reached: the file system keeps them back \\(for root, "
                                                            "or for itself\\)"));
    EXPECT_THAT(w.form1->LastRunReport().Text(),
                ::testing::HasSubstr("{\"freeSpace\": \"" + mount.Path() + "\", \"freeBytes\": "));
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(Names(trash / "files"), std::vector<std::string>{});
    EXPECT_EQ(Names(trash / "info"), std::vector<std::string>{});
    EXPECT_EQ(FreeBlocks(mount.Path()), freeBefore);
    EXPECT_EQ(w.form1->StatusText(), "2 files were wiped.");
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.front().rfind("Pass 1 of 1 \u00B7 ", 0), 0u) << panels.front();
}

// Asked even with the confirmation switched off; No ends the click before
// anything is touched.
TEST_F(RemnantRowsTest, TheFullDriveQuestionIsAskedEvenWithoutConfirmationAndNoTouchesNothing)
{
    TempDir dir;
    const std::string file = dir.WriteFile("a.txt", "kept");
    w.form2->CheckBox1->setChecked(false);
    w.form1->List().AddClassifiedEntry(file);
    dialogs.AnswerBrowseFolder(dir.Path());
    w.form1->AddFreeSpace1->trigger();
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDNO);
    const std::string question = FullDriveQuestion(dir.Path(), DriveOf(dir.Path()));
    w.form1->SpeedButton1->click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(question, "Confirmation", kFullDriveQuestion)});
    EXPECT_EQ(ReadFileBytes(file), "kept");
    EXPECT_EQ(w.form1->List().Status(0), "File");
    EXPECT_EQ(w.form1->List().Status(1), "Free space");
    EXPECT_FALSE(w.form1->Engine().Wiping);
}

// A drive that is refused fails at its turn with the reason; the run goes on.
TEST_F(RemnantRowsTest, AMemoryBackedDriveFailsWithItsReason)
{
    TempDir memory;
    if (::geteuid() != 0 || ::mount("tmpfs", memory.Path().c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    dialogs.AnswerBrowseFolder(memory.Path());
    w.form1->AddFreeSpace1->trigger();
    w.form1->AddTrash1->trigger();
    Trashed("t.txt", "t");
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();

    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{Box(kStartQuestion, "Confirmation", kConfirmation),
                                     Box("The free space of " + memory.Path() +
                                             " cannot be wiped: refused: tmpfs keeps its files in memory, not on a "
                                             "disk; filling it would fill the memory, and there is no free space of "
                                             "a disk to wipe.",
                                         "Information", 0x2040)}));
    EXPECT_EQ(w.form1->List().Status(0), "Failed");
    EXPECT_EQ(w.form1->List().Status(1), "Deleted");
    EXPECT_EQ(::umount(memory.Path().c_str()), 0);
}

// A trash folder that is a link is not followed: the row fails, and its
// tooltip says which folder was passed over and why; the rest is shredded.
TEST_F(RemnantRowsTest, ATrashFolderPassedOverFailsTheRowWithItsReason)
{
    TempDir dir;
    dir.WriteFile("elsewhere/files/report.txt", "kept");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "Trash").c_str()), 0);
    dir.MakeDir("drive");
    Trashed("t.txt", "t");
    w.form1->SetTrashFolders([&](std::vector<PassedOverTrash>* passedOver) {
        std::vector<std::string> found = FindTrashFolders(dir / "Trash", {dir / "drive"}, passedOver);
        found.push_back(trash.Path());
        return found;
    });
    w.form1->AddTrash1->trigger();
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(kStartQuestion, "Confirmation", kConfirmation)});
    EXPECT_EQ(w.form1->List().Status(0), "Failed");
    // Below the sum of the files shredded, which the file system decides.
    const std::string tooltip = w.form1->ListView1->topLevelItem(0)->data(1, Qt::ToolTipRole).toString().toStdString();
    const std::string said = dir / "Trash" + ": trash folder passed over: it is a link, which could lead the shred elsewhere";
    EXPECT_EQ(tooltip.substr(tooltip.find('\n') + 1), said) << tooltip;
    EXPECT_EQ(ReadFileBytes(dir / "elsewhere/files/report.txt"), "kept");
    EXPECT_EQ(Names(trash / "files"), std::vector<std::string>{});
}

// A run whose file moved on Btrfs ends with one offer to fill the free space
// of its drive. Yes adds the drive's row and runs it at once, with no other
// question: the row says "Wiped", its tooltip, the run's sum and the report
// say the file's old blocks were reached, and the raw image holds none of
// the old bytes.
TEST_F(RemnantRowsTest, AMovedFileIsOfferedTheFillOfItsDriveAndYesReachesItsOldBlocks)
{
    LoopMount mount("mkfs.btrfs");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const ScopedEnv state("XDG_STATE_HOME", dir / "state");
    const std::string file = mount.Path() + "/secret";
    ASSERT_TRUE(WriteMarkerFile(file, 2097152));
    const std::uint64_t before = MarkersIn(mount.ImagePath());
    w.form2->CheckBox1->setChecked(false);
    w.form1->Edit2->setText("1");
    w.form1->List().AddClassifiedEntry(file);
    w.form1->EngineFreeSpace().SetProgressInterval(std::chrono::nanoseconds(0));
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDYES);
    w.form1->SpeedButton1->click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{ReachOffer(mount.Path())});
    ASSERT_EQ(w.form1->List().Count(), 2);
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
    EXPECT_EQ(w.form1->List().Caption(1), FreeSpaceCaption(mount.Path()));
    EXPECT_EQ(w.form1->List().Status(1), "Wiped");
    const std::string tip = w.form1->List().ListView1()->Entry(1)->data(1, Qt::ToolTipRole).toString().toStdString();
    EXPECT_THAT(tip, ::testing::HasSubstr("\n" + file + ": reached"));
    EXPECT_THAT(w.form1->StatusPanel1->toolTip().toStdString(),
                ::testing::EndsWith("\nOld blocks of moved files: 1 reached, 0 partly reached, 0 not reached."));
    EXPECT_EQ(w.form1->StatusText(), "1 files were wiped.");
    EXPECT_THAT(w.form1->LastRunReport().Text(), ::testing::ContainsRegex("\"path\": \"" + file +
                                                                         "\".*\"reach\": \"reached\", "
                                                                         "\"unreachedBytes\": 0}"));
    ASSERT_TRUE(mount.Unmount());
    const std::uint64_t left = MarkersIn(mount.ImagePath());
    EXPECT_EQ(left, 0u) << "of " << before;
    std::printf("[ figures  ] window, Btrfs: markers %llu -> %llu\n", static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(left));
}

// No leaves the list and the drive as they are.
TEST_F(RemnantRowsTest, NoToTheOfferAddsNoRow)
{
    LoopMount mount("mkfs.btrfs");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    const std::string file = mount.Path() + "/secret";
    ASSERT_EQ(std::system(("printf secret > '" + file + "' && sync").c_str()), 0);
    w.form2->CheckBox1->setChecked(false);
    w.form1->List().AddClassifiedEntry(file);
    dialogs.AnswerBox(IDNO);
    w.form1->SpeedButton1->click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{ReachOffer(mount.Path())});
    EXPECT_EQ(w.form1->List().Count(), 1);
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
    EXPECT_THAT(w.form1->LastRunReport().Text(), ::testing::Not(::testing::HasSubstr("\"reach\"")));
}

} // namespace
} // namespace vz::test
