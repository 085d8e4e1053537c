// SPDX-License-Identifier: GPL-3.0-or-later
#include "wipelist/WipeList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;
using Boxes = std::vector<AskedBox>;

class WipeListTest : public BoxCheckedTest {
protected:
    WipeListTest()
    {
        // A unique_ptr lets the list be built in the body after this line. A plain member would be
        // built before the body ran.
        removeButton.setEnabled(true);  // the list must disable it itself
        list = std::make_unique<WipeList>(&view, &removeButton, dialogs, desktop, [this] { return wiping; });
        // A fixed 300-pixel height makes EmptySpace fall below the rows and limits which rows get
        // drawn.
        view.resize(500, 300);
    }

    Rows AllRows() const
    {
        Rows rows;
        for (int row = 0; row < list->Count(); ++row)
            rows.emplace_back(list->Caption(row), list->Status(row));
        return rows;
    }

    // Entries whose paths do not exist, each given its own status text.
    void AddRows(const Rows& rows)
    {
        // The paths are made-up names, so each row starts as "None" before its status text is set.
        for (const auto& [caption, status] : rows) {
            list->AddClassifiedEntry(caption);
            // Count() - 1 is the row just appended.
            list->SetStatus(list->Count() - 1, status);
        }
    }

    void Select(std::initializer_list<int> rows)
    {
        // Adds to the selection without clearing it.
        for (int row : rows)
            view.topLevelItem(row)->setSelected(true);
    }

    std::vector<int> SelectedRows() const
    {
        std::vector<int> rows;
        for (int row = 0; row < view.topLevelItemCount(); ++row) {
            if (view.topLevelItem(row)->isSelected())
                rows.push_back(row);
        }
        return rows;
    }

    // A real press and release on the list's viewport.
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* port = view.viewport();
        const QPointF local(at);
        const QPointF global(port->mapToGlobal(at));
        // The press carries the button in its buttons state. The release carries NoButton, since
        // none is held after it.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, modifiers);
        QCoreApplication::sendEvent(port, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(port, &release);
    }
    // Press without release, for checks made between the two.
    void Press(QPoint at)
    {
        QWidget* port = view.viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(port->mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &press);
    }
    // The centre of the row's rectangle in viewport coordinates. This is meaningful only once the
    // view is laid out.
    QPoint RowPoint(int row) { return view.visualItemRect(view.topLevelItem(row)).center(); }
    // Five pixels above the bottom of the viewport, below the few rows these tests add.
    QPoint EmptySpace() { return QPoint(20, view.viewport()->height() - 5); }

    std::string LastDir()
    {
        TRegistry registry;
        registry.OpenKey(kSettingsKey, true);
        // "(absent)" keeps a missing value apart from an empty string.
        return registry.ValueExists("LastDir") ? registry.ReadString("LastDir") : "(absent)";
    }
    void SetLastDir(const std::string& folder)
    {
        TRegistry registry;
        registry.OpenKey(kSettingsKey, true);
        registry.WriteString("LastDir", folder);
    }

    // Declared first, so it is built before, and destroyed after, every other member, the list
    // included.
    TempRegistry store;
    TempDir dir;
    ScriptedDesktop desktop;
    bool wiping = false;
    TListView view;
    QToolButton removeButton;
    std::unique_ptr<WipeList> list;
};

// ---- the control ------------------------------------------------------------

TEST_F(WipeListTest, ListControlIsAReportWithTwoColumnsAndTheRemoveButtonStartsDisabled)
{
    ASSERT_EQ(view.columnCount(), 2);
    EXPECT_EQ(view.headerItem()->text(0), "Files or folders to be brasked");
    EXPECT_EQ(view.headerItem()->text(1), "Status");
    // The status column is 80 pixels at 120 dpi, scaled by integer division: 96 dpi gives
    // 80*96/120 = 64.
    EXPECT_EQ(view.header()->sectionSize(1), 80 * view.logicalDpiX() / 120);
    EXPECT_EQ(view.header()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(view.rootIsDecorated());
    EXPECT_FALSE(view.isSortingEnabled());
    EXPECT_TRUE(view.acceptDrops());
    EXPECT_FALSE(removeButton.isEnabled());
}

TEST_F(WipeListTest, CaptionKeepsBytesThatAreNotUtf8)
{
    const std::string odd = "/tmp/caf\xe9 \xff\xfe name";
    list->AddClassifiedEntry(odd);
    EXPECT_EQ(list->Caption(0), odd);
    // The raw bytes are kept in CaptionRole, while the displayed text is still non-empty.
    EXPECT_EQ(view.topLevelItem(0)->data(0, WipeListEntry::CaptionRole).toByteArray().toStdString(), odd);
    EXPECT_FALSE(view.topLevelItem(0)->text(0).isEmpty());
}

// ---- enabling ---------------------------------------------------------------

struct MenuCase {
    const char* name;
    int entries;
    std::vector<int> selected;
    bool wiping;
    // Fields follow the column order in the comment above the table.
    WipeList::MenuEnabling expected;
};

class PopupMenuTest : public WipeListTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(PopupMenuTest, EnablesTheItemsThatCanAct)
{
    for (int i = 0; i < GetParam().entries; ++i)
        list->AddClassifiedEntry("/p" + std::to_string(i));
    for (int row : GetParam().selected)
        view.topLevelItem(row)->setSelected(true);
    wiping = GetParam().wiping;
    // Each field is compared on its own, so a failure names the menu item.
    const WipeList::MenuEnabling got = list->PopupMenu1Popup();
    const WipeList::MenuEnabling& want = GetParam().expected;
    EXPECT_EQ(got.stop, want.stop);
    EXPECT_EQ(got.remove, want.remove);
    EXPECT_EQ(got.clear, want.clear);
    EXPECT_EQ(got.sort, want.sort);
    EXPECT_EQ(got.saveAsDefault, want.saveAsDefault);
    EXPECT_EQ(got.loadList, want.loadList);
    EXPECT_EQ(got.openFolder, want.openFolder);
}

//                                                   stop   remove clear  sort   save   load   open
INSTANTIATE_TEST_SUITE_P(
    Enabling, PopupMenuTest,
    ::testing::Values(
        MenuCase{"EmptyList", 0, {}, false, {false, false, false, false, false, true, false}},
        MenuCase{"EmptyListDuringRun", 0, {}, true, {true, false, false, false, false, true, false}},
        MenuCase{"EntriesNoSelection", 3, {}, false, {false, false, true, true, true, true, false}},
        MenuCase{"EntriesSelection", 3, {1}, false, {false, true, true, true, true, true, true}},
        MenuCase{"EntriesTwoSelectedDuringRun", 3, {0, 2}, true, {true, true, true, true, true, true, true}},
        MenuCase{"EntriesNoSelectionDuringRun", 2, {}, true, {true, false, true, true, true, true, false}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(WipeListTest, RemoveButtonFollowsSelectionChangesAndPresses)
{
    AddRows({{"/a", "None"}, {"/b", "None"}, {"/c", "None"}});
    view.show();
    EXPECT_FALSE(removeButton.isEnabled()) << "adding entries does not enable it";

    Click(RowPoint(1));
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
    EXPECT_TRUE(removeButton.isEnabled());

    // A plain left press on empty space clears the whole selection and disables the button.
    Click(EmptySpace());
    EXPECT_EQ(SelectedRows(), std::vector<int>{}) << "a press on empty space unselects everything";
    EXPECT_FALSE(removeButton.isEnabled());

    Click(RowPoint(2), Qt::RightButton);
    EXPECT_EQ(SelectedRows(), std::vector<int>{2});
    EXPECT_TRUE(removeButton.isEnabled());
    Click(EmptySpace(), Qt::RightButton);
    EXPECT_FALSE(removeButton.isEnabled()) << "any mouse button counts";

    // Unselecting the last selected entry (as the keyboard does) enables it.
    Select({0});
    // After Select({0}) this leaves nothing selected, yet the button is enabled.
    view.topLevelItem(0)->setSelected(false);
    EXPECT_TRUE(removeButton.isEnabled());
    // Remove with nothing selected removes nothing but disables the button.
    list->SpeedButton2Click();
    EXPECT_EQ(list->Count(), 3) << "nothing was selected";
    EXPECT_FALSE(removeButton.isEnabled());
    ExpectAsked({});
}

TEST_F(WipeListTest, PressOnARowKeepsTheButtonWhenSomethingStaysSelected)
{
    AddRows({{"/a", "None"}, {"/b", "None"}});
    view.show();
    Select({0, 1});
    removeButton.setEnabled(false);
    // A press on a row that is already selected leaves the selection as it is
    // until the release.
    Press(RowPoint(0));
    // The button was forced off. A press on an already selected row, with both rows still
    // selected, must not turn it back on.
    EXPECT_FALSE(removeButton.isEnabled());
    EXPECT_FALSE(SelectedRows().empty());
}

TEST_F(WipeListTest, ClearAndSortLeaveTheRemoveButtonAsItWas)
{
    // Runs with the button on and then off. Clear empties the list each time, so the second pass
    // adds its rows afresh.
    for (bool enabled : {true, false}) {
        AddRows({{"/b", "None"}, {"/a", "None"}});
        Select({0});
        removeButton.setEnabled(enabled);
        list->Sort1Click();
        EXPECT_EQ(removeButton.isEnabled(), enabled) << "after Sort";
        list->Clear1Click();
        EXPECT_EQ(list->Count(), 0);
        EXPECT_EQ(removeButton.isEnabled(), enabled) << "after Clear";
    }
    ExpectAsked({});
}

// ---- Remove, Clear, Sort -----------------------------------------------------

TEST_F(WipeListTest, RemoveTakesExactlyTheSelectedRows)
{
    AddRows({{"/0", "File"}, {"/1", "Deleted"}, {"/2", "Folder"}, {"/3", "Failed"}, {"/4", "None"}});
    // Rows that are not adjacent, the last row included. The rows left keep their own status
    // texts.
    Select({1, 3, 4});
    list->SpeedButton2Click();
    EXPECT_EQ(AllRows(), (Rows{{"/0", "File"}, {"/2", "Folder"}}));
    EXPECT_FALSE(removeButton.isEnabled());
}

TEST_F(WipeListTest, RemoveClearAndSortChangeNothingDuringARun)
{
    const Rows rows{{"/b", "Deleted"}, {"/a", "File"}, {"/c", "None"}};
    AddRows(rows);
    Select({0});
    removeButton.setEnabled(true);
    wiping = true;

    // All three commands are refused during a run, leaving rows, selection and button untouched.
    list->SpeedButton2Click();
    list->Clear1Click();
    list->Sort1Click();

    EXPECT_EQ(AllRows(), rows);
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
    EXPECT_TRUE(removeButton.isEnabled());
}

TEST_F(WipeListTest, SortKeepsStatusIconAndSelectionWithTheirPath)
{
    // "/b" gets a red image and every other path a blue one.
    view.SetIconLookup([](const std::string& path) {
        QPixmap pixmap(4, 4);
        pixmap.fill(path == "/b" ? Qt::red : Qt::blue);
        return QIcon(pixmap);
    });
    AddRows({{"/c", "Failed"}, {"/b", "Deleted"}, {"/a", "Stopped"}});
    // Asking only row 1 for its decoration means only "/b" is looked up. The other rows keep index
    // 0, which the checks below expect for rows never looked up.
    view.topLevelItem(1)->data(0, Qt::DecorationRole);  // looks up "/b" only
    const int iconOfB = view.Entry(1)->ImageIndex();
    ASSERT_NE(iconOfB, 0);
    Select({0});

    list->Sort1Click();

    EXPECT_EQ(AllRows(), (Rows{{"/a", "Stopped"}, {"/b", "Deleted"}, {"/c", "Failed"}}));
    // The selection was "/c" in row 0 and follows it to row 2. The icon index moves with "/b".
    EXPECT_EQ(SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(view.Entry(1)->ImageIndex(), iconOfB);
    EXPECT_EQ(view.Entry(0)->ImageIndex(), 0);
    EXPECT_EQ(view.Entry(2)->ImageIndex(), 0);
}

TEST_F(WipeListTest, SortKeepsTheOrderOfEqualPaths)
{
    // Equal paths keep their first, second, third order, so the sort is stable.
    AddRows({{"/same", "first"}, {"/a", "x"}, {"/same", "second"}, {"/same", "third"}});
    list->Sort1Click();
    EXPECT_EQ(AllRows(), (Rows{{"/a", "x"}, {"/same", "first"}, {"/same", "second"}, {"/same", "third"}}));
}

// Restores the application's locale after a test that sets it.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(old_); }

private:
    // Default-constructed before the constructor body runs, so it captures the default locale in
    // force before setDefault.
    QLocale old_;
};

// Reuses one list: clears it, adds the captions as given, sorts and reads the captions back.
std::vector<std::string> SortedCaptions(WipeList& list, const std::vector<std::string>& captions)
{
    list.Clear1Click();
    for (const std::string& caption : captions)
        list.AddClassifiedEntry(caption);
    list.Sort1Click();
    std::vector<std::string> sorted;
    for (int row = 0; row < list.Count(); ++row)
        sorted.push_back(list.Caption(row));
    return sorted;
}

TEST_F(WipeListTest, SortGroupsLettersOfEitherCaseInTheUsersLocale)
{
    {
        DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
        // In this locale lowercase comes first only as a tie-break: a, A, b, B. The underscore
        // sorts before letters, the non-ASCII caption lands between /e and /f, and /Z after /f.
        EXPECT_EQ(SortedCaptions(*list, {"b", "a", "B", "A"}), (std::vector<std::string>{"a", "A", "b", "B"}));
        EXPECT_EQ(SortedCaptions(*list, {"/f", "/\xc3\xa9t\xc3\xa9", "/e", "/Z", "/_x"}),
                  (std::vector<std::string>{"/_x", "/e", "/\xc3\xa9t\xc3\xa9", "/f", "/Z"}));
    }
    {
        // Without a collation of its own the locale still sorts letters of
        // either case together; case decides only the ties.
        DefaultLocale plain(QLocale::c());
        // In the C locale, ties put the uppercase letter first, yet /C still follows /b.
        EXPECT_EQ(SortedCaptions(*list, {"b", "a", "B", "A"}), (std::vector<std::string>{"A", "a", "B", "b"}));
        EXPECT_EQ(SortedCaptions(*list, {"/b", "/C", "/a"}), (std::vector<std::string>{"/a", "/b", "/C"}));
    }
}

// ---- Open Folder -----------------------------------------------------------

TEST_F(WipeListTest, OpenFolderShowsTheFirstSelectedEntryWithItsPathWhole)
{
    const std::string folder = dir.MakeDir("my #1 100% folder");
    // The '#', '%' and "%41" must reach the file manager as they are, not percent-decoded. The
    // file itself does not exist.
    const std::string gone = folder + "/file #2 %41 gone.txt";
    AddRows({{"/elsewhere/x", "None"}, {gone, "None"}, {folder + "/other", "None"}});
    // Rows 2 and 1 are selected. The first selected entry in row order is row 1, whatever order
    // the selection was made in.
    Select({2, 1});

    list->OpenFolder1Click();

    EXPECT_EQ(desktop.shownItems, std::vector<std::string>{gone});
    EXPECT_TRUE(desktop.openedUrls.empty());
    ExpectAsked({});
}

TEST_F(WipeListTest, OpenFolderOpensTheFolderWhenTheFileManagerCannotShowTheItem)
{
    const std::string folder = dir.MakeDir("a b");
    AddRows({{folder + "/f.txt", "None"}});
    Select({0});
    // When showing the item fails, the containing folder is opened, "/"-ended.
    desktop.showItemResult = false;

    list->OpenFolder1Click();

    EXPECT_EQ(desktop.shownItems, std::vector<std::string>{folder + "/f.txt"});
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{folder + "/"});
    ExpectAsked({});
}

TEST_F(WipeListTest, OpenFolderWithAFolderPartMissingOnlySaysSo)
{
    const std::string file = dir.WriteFile("plain", "x");
    // A missing folder part, an empty caption, a bare name with no folder part, and a path below a
    // regular file. Each one only raises the notice.
    for (const std::string& caption : {dir.Path() + "/missing/f.txt", std::string(), std::string("just-a-name"),
                                       file + "/below-a-file"}) {
        list->Clear1Click();
        list->AddClassifiedEntry(caption);
        Select({0});
        list->OpenFolder1Click();
        // Names the caption in any failure from this pass.
        SCOPED_TRACE(caption);
        ExpectAsked(Boxes{Notice("The folder does not exist!")});
        // Resets the recorded boxes, so each pass checks only its own notice.
        dialogs.ClearAsked();
    }
    EXPECT_TRUE(desktop.shownItems.empty());
    EXPECT_TRUE(desktop.openedUrls.empty());
}

TEST_F(WipeListTest, OpenFolderOnFoldersAndRelativePaths)
{
    const std::string sub = dir.MakeDir("sub");
    // A folder, the same folder "/"-ended, and a path relative to dir.
    AddRows({{sub, "Folder"}, {sub + "/", "Folder"}, {"sub/rel.txt", "None"}});

    const std::string before = GetCurrentDir();
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    for (int row = 0; row < 3; ++row) {
        view.clearSelection();
        Select({row});
        list->OpenFolder1Click();
    }
    ASSERT_EQ(::chdir(before.c_str()), 0);

    // The file manager does not share our current folder: a relative path
    // reaches it made absolute.
    EXPECT_EQ(desktop.shownItems, (std::vector<std::string>{sub, sub + "/", dir.Path() + "/sub/rel.txt"}));
    ExpectAsked({});
}

// ---- icons -------------------------------------------------------------------

TEST_F(WipeListTest, IconIsLookedUpOnceWhenFirstDrawnAndOnlyForDrawnRows)
{
    std::vector<std::string> looked;
    view.SetIconLookup([&](const std::string& path) {
        looked.push_back(path);
        return TListView::SystemIcon(path);
    });
    const std::string file = dir.WriteFile("a.txt", "x");
    list->AddClassifiedEntry(file);
    list->AddClassifiedEntry(dir / "missing.txt");
    // 302 rows in a 300-pixel view, far more than can be drawn.
    for (int i = 0; i < 300; ++i)
        list->AddClassifiedEntry(dir / ("n" + std::to_string(i)));
    EXPECT_TRUE(looked.empty()) << "nothing is looked up before drawing";

    view.grab();
    const std::size_t afterFirstDrawing = looked.size();
    view.grab();
    // Asking a drawn row for its decoration again uses the stored index.
    view.Entry(0)->data(0, Qt::DecorationRole);

    EXPECT_EQ(looked.size(), afterFirstDrawing) << "a second drawing looks nothing up";
    EXPECT_GE(afterFirstDrawing, 2u);
    // Between 2 and 99 lookups: the first rows were drawn, the later ones never were.
    EXPECT_LT(afterFirstDrawing, 100u) << "rows that were never drawn are not looked up";
    EXPECT_EQ(looked[0], file);
    std::vector<std::string> unique(looked);
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "a row was looked up twice";

    // The existing file gets a non-zero index. The missing path gets 2, the generic one, and row
    // 300, never drawn, keeps 0.
    EXPECT_EQ(view.Entry(1)->ImageIndex(), 2) << "a path that does not exist gets the generic icon";
    EXPECT_NE(view.Entry(0)->ImageIndex(), 0);
    EXPECT_EQ(view.Entry(300)->ImageIndex(), 0);
}

TEST_F(WipeListTest, FailedLookUpStoresTheGenericIconAndSameIconsShareAnIndex)
{
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::green);
    const QIcon shared(pixmap);
    // A null QIcon stands for a failed lookup. The other two paths get the very same QIcon.
    view.SetIconLookup([&](const std::string& path) { return path == "/fails" ? QIcon() : shared; });
    AddRows({{"/fails", "None"}, {"/one", "None"}, {"/two", "None"}});
    const std::size_t imagesBefore = view.Images().size();

    for (int row = 0; row < 3; ++row)
        view.Entry(row)->data(0, Qt::DecorationRole);

    EXPECT_EQ(view.Entry(0)->ImageIndex(), 2);
    EXPECT_EQ(view.Entry(1)->ImageIndex(), view.Entry(2)->ImageIndex());
    // Identical icons share one stored image, so the list of images grows by exactly one.
    EXPECT_EQ(view.Images().size(), imagesBefore + 1);
    // The decoration returned is the image stored at the row's index.
    EXPECT_EQ(view.Entry(1)->data(0, Qt::DecorationRole).value<QIcon>().cacheKey(),
              view.Images()[view.Entry(1)->ImageIndex()].cacheKey());
}

// ---- Add files -------------------------------------------------------------

TEST_F(WipeListTest, AddFilesSkipsDuplicatesByteForByteAndStoresTheFirstFolder)
{
    const std::string a = dir.WriteFile("one/a.txt", "x");
    const std::string b = dir.WriteFile("one/b.txt", "x");
    const std::string bUpper = dir.WriteFile("one/B.txt", "x");
    const std::string c = dir.WriteFile("two/c.txt", "x");
    SetLastDir(dir.Path() + "/two/");
    list->AddClassifiedEntry(a);
    // The answer repeats b and a, and adds B.txt, which differs from b.txt only in case.
    dialogs.AnswerOpenFiles({b, a, b, bUpper, c});

    list->SpeedButton5Click();

    // Duplicates are skipped byte for byte: b and a are dropped, B.txt is kept.
    EXPECT_EQ(AllRows(), (Rows{{a, "File"}, {b, "File"}, {bUpper, "File"}, {c, "File"}}));
    ExpectAsked(Boxes{AskedBox{"OpenFiles", dir.Path() + "/two/", "", 0}});
    // LastDir becomes the "/"-ended folder of the first chosen file, not of the last one.
    EXPECT_EQ(LastDir(), dir.Path() + "/one/");
}

TEST_F(WipeListTest, AddFilesWithOnlyDuplicatesStillRewritesLastDir)
{
    const std::string a = dir.WriteFile("one/a.txt", "x");
    list->AddClassifiedEntry(a);
    SetLastDir(dir.Path() + "/");
    dialogs.AnswerOpenFiles({a});

    list->SpeedButton5Click();

    EXPECT_EQ(list->Count(), 1);
    // LastDir is rewritten even though every chosen file was already listed.
    EXPECT_EQ(LastDir(), dir.Path() + "/one/");
    ExpectAsked(Boxes{AskedBox{"OpenFiles", dir.Path() + "/", "", 0}});
}

TEST_F(WipeListTest, CancelledAddFilesLeavesLastDirAndAMissingLastDirIsNotOffered)
{
    SetLastDir(dir.Path() + "/gone/");
    // An empty answer stands for a cancelled dialog.
    dialogs.AnswerOpenFiles({});
    list->SpeedButton5Click();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(LastDir(), dir.Path() + "/gone/");
    // A LastDir that names a missing folder is offered as "", leaving the folder to the dialog.
    // The cancel leaves LastDir as it was.
    ExpectAsked(Boxes{AskedBox{"OpenFiles", "", "", 0}});
}

TEST_F(WipeListTest, AddFilesWithoutLastDirOpensWhereTheDialogChooses)
{
    const std::string a = dir.WriteFile("a.txt", "x");
    dialogs.AnswerOpenFiles({a});
    list->SpeedButton5Click();
    ExpectAsked(Boxes{AskedBox{"OpenFiles", "", "", 0}});
    // After a choice LastDir is written even though it was absent before.
    EXPECT_EQ(LastDir(), dir.Path() + "/");
}

TEST_F(WipeListTest, AddFilesStopsBeforeTheDialogWhenLastDirIsNotText)
{
    {
        TRegistry registry;
        registry.OpenKey(kSettingsKey, true);
        registry.WriteInteger("LastDir", 7);
    }
    // A LastDir that is not a string raises before any dialog opens.
    EXPECT_EQ(ErrorOf([&] { list->SpeedButton5Click(); }), "Invalid data type for 'LastDir'");
    ExpectAsked({});
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(WipeListTest, AddFilesKeepsTheEntriesWhenLastDirCannotBeWritten)
{
    // The settings store holds text it cannot parse, so writing LastDir fails.
    store.WriteText("this is no settings store\n");  // never overwritten, never opened
    const std::string a = dir.WriteFile("a.txt", "x");
    dialogs.AnswerOpenFiles({a});

    EXPECT_EQ(ErrorOf([&] { list->SpeedButton5Click(); }), "Failed to set data for 'LastDir'");
    // The entries are added before LastDir is written, so they stay when that write raises.
    EXPECT_EQ(AllRows(), (Rows{{a, "File"}}));
    ExpectAsked(Boxes{AskedBox{"OpenFiles", "", "", 0}});
}

TEST_F(WipeListTest, AddCommandsDoNothingDuringARun)
{
    wiping = true;
    list->SpeedButton5Click();
    list->SpeedButton6Click();
    EXPECT_EQ(list->Count(), 0);
    ExpectAsked({});
    // LastDir is still absent, so neither command read or wrote settings.
    EXPECT_EQ(LastDir(), "(absent)");
}

// ---- Add folder ---------------------------------------------------------------

TEST_F(WipeListTest, AddFolderAppendsANewFolderOnly)
{
    const std::string sub = dir.MakeDir("sub");
    dialogs.AnswerBrowseFolder(sub);
    // "" stands for a cancelled folder dialog.
    dialogs.AnswerBrowseFolder("");
    dialogs.AnswerBrowseFolder(sub);
    dialogs.AnswerBrowseFolder(sub + "/");

    for (int i = 0; i < 4; ++i)
        list->SpeedButton6Click();

    // The repeated sub is skipped. "sub/" differs by a byte, so it is added as a second row.
    EXPECT_EQ(AllRows(), (Rows{{sub, "Folder"}, {sub + "/", "Folder"}}));
    const AskedBox picker{"BrowseFolder", "Add a folder to the list:", "", 0};
    ExpectAsked(Boxes{picker, picker, picker, picker});
}

// ---- AddClassifiedEntry -------------------------------------------------------

TEST_F(WipeListTest, AddClassifiedEntryTellsTheKindAndAllowsDuplicates)
{
    const std::string file = dir.WriteFile("f.txt", "x");
    const std::string folder = dir.MakeDir("d");
    const std::string toFolder = dir / "link-to-folder";
    const std::string dangling = dir / "dangling";
    ASSERT_EQ(::symlink(folder.c_str(), toFolder.c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nothing").c_str(), dangling.c_str()), 0);

    // Covers a file, a folder, a missing path, an empty path, a link to a folder, a link to
    // nothing, a repeat, and a path with a leading blank.
    for (const std::string& path : {file, folder, dir / "missing", std::string(), toFolder, dangling, file,
                                    std::string(" ") + file})
        list->AddClassifiedEntry(path);

    // Links count as "File" whatever they point to, dangling or not. The leading blank names
    // nothing, so that row is "None". The repeat is kept, unlike with the add commands.
    EXPECT_EQ(AllRows(), (Rows{{file, "File"},
                               {folder, "Folder"},
                               {dir / "missing", "None"},
                               {"", "None"},
                               {toFolder, "File"},
                               {dangling, "File"},
                               {file, "File"},
                               {" " + file, "None"}}));
    ExpectAsked({});
}

// ---- drops ----------------------------------------------------------------------

QUrl FileUrl(const std::string& bytes)
{
    // Percent-encodes every byte except "/", so '#', blanks and non-UTF-8 bytes survive in the
    // URL. The result is pure ASCII, so fromLatin1 loses nothing.
    return QUrl(QString::fromLatin1(
        "file://" + QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/")));
}

class DropTest : public WipeListTest {
protected:
    // Offers copy and move by default. Returns IgnoreAction when the drag's entering is refused or
    // the drop is not accepted.
    Qt::DropAction Drop(const std::vector<QUrl>& urls, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        QMimeData mime;
        mime.setUrls(QList<QUrl>(urls.begin(), urls.end()));
        // The drop goes to the widget that accepted the drag's entering.
        QDragEnterEvent enter(QPoint(10, 10), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDropEvent drop(QPointF(10, 10), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

TEST_F(DropTest, DroppedFilesAndFoldersAreAddedLikeTheAddCommands)
{
    const std::string file = dir.WriteFile("drop me #1.txt", "x");
    const std::string folder = dir.MakeDir("a folder");
    const std::string odd = dir.WriteFile("caf\xe9\xff", "x");
    const std::string listed = dir.WriteFile("listed", "x");
    list->AddClassifiedEntry(listed);

    // The https URL and the missing file are dropped. The already listed file and the second copy
    // of file are skipped as duplicates, and the odd bytes come back whole.
    const Qt::DropAction action = Drop({FileUrl(file), QUrl("https://example.org/x"), FileUrl(dir / "missing"),
                                        FileUrl(folder), FileUrl(listed), FileUrl(odd), FileUrl(file)});

    // Copy is chosen even though move was offered too.
    EXPECT_EQ(action, Qt::CopyAction) << "the file manager must never be asked to move the files away";
    EXPECT_EQ(AllRows(), (Rows{{listed, "File"}, {file, "File"}, {folder, "Folder"}, {odd, "File"}}));
    ExpectAsked({});
}

TEST_F(DropTest, NothingIsAddedDuringARunOrFromElsewhere)
{
    const std::string file = dir.WriteFile("f", "x");
    wiping = true;
    // Refused during a run, as the add commands are.
    Drop({FileUrl(file)});
    EXPECT_EQ(list->Count(), 0);

    wiping = false;
    // URLs that are not local files, such as one naming another host, are refused at the drag's
    // entering.
    EXPECT_EQ(Drop({QUrl("https://example.org/f"), QUrl("file://otherhost" + QString::fromStdString(file))}),
              Qt::IgnoreAction);
    // An offer of move alone is refused, because the list only ever accepts a copy.
    EXPECT_EQ(Drop({FileUrl(file)}, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(list->Count(), 0);
}

} // namespace
} // namespace vz::test
