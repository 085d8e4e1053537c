// SPDX-License-Identifier: GPL-3.0-or-later
// The main window where the user looks and as the keyboard drives it: the
// placement kept on screen, the help viewer of its own, the list's long
// paths, the keys, and what screen readers are told.

#include <QAccessible>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

#include "AppFixture.h"
#include "app/HelpWindow.h"
#include "app/Program.h"
#include "app/StatusLabel.h"
#include "platform/Files.h"
#include "platform/RemnantEntry.h"
#include "platform/QtDesktop.h"
#include "support/FakeOpener.h"
#include "wipelist/TListView.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {

// Adds one helper to the shared fixture. The key and Tab tests call it before sending keys,
// because focus moves and window shortcuts act only in the active window.
class WindowTest : public AppTest {
protected:
    // The window shown and active, as the keyboard needs it.
    static void ShowActive(TForm1& form)
    {
        // Shown first, then activated, then waited on: the window manager can only activate a
        // window that is already mapped, and activation arrives asynchronously.
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

// Queried again on each call, so each check compares against the primary screen's usable area as
// it is at that moment, without the desktop's panels.
QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Each case stores a placement as if it had been saved on another screen setup, builds the windows
// from it, and checks that the placement lands whole on the available area.
TEST_F(WindowTest, PlacementFromAnotherScreenSetupIsBroughtOntoTheScreen)
{
    const QRect screen = Available();
    const struct {
        const char* name;
        QRect stored;
        // For example, "larger than the screen" stores 5000,5000 with a size of the screen width
        // plus 600 by the screen height plus 300, and expects exactly screen.size(). The "wider"
        // case clips only the width and keeps its height of 300.
        QSize expectedSize;  // empty: the stored size
        // False only for the placement that already fits; it must then come back unchanged,
        // position included.
        bool moved;
    } cases[] = {
        {"far off at 5000,5000", {5000, 5000, 500, 400}, {}, true},
        {"off to the upper left", {-3000, -2000, 500, 400}, {}, true},
        {"half off the right edge", {screen.right() - 200, screen.top() + 10, 500, 400}, {}, true},
        {"larger than the screen", {5000, 5000, screen.width() + 600, screen.height() + 300}, screen.size(), true},
        {"wider than the screen from its left edge", {screen.left(), screen.top(), screen.width() + 1200, 300},
         {screen.width(), 300}, true},
        {"whole on the screen", {screen.left() + 10, screen.top() + 20, 300, 200}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the store file gives each case a fresh store, so no value from the previous
        // case is read.
        unlink(store.File().c_str());
        Store("Maximize", DwordValue(0));
        // Negative coordinates go through the unsigned cast. For example, -3000 is stored as
        // 4294964296, and the window must read it back as a position left of the screen.
        Store("Left", DwordValue(static_cast<std::uint32_t>(c.stored.x())));
        Store("Top", DwordValue(static_cast<std::uint32_t>(c.stored.y())));
        Store("Width", DwordValue(static_cast<std::uint32_t>(c.stored.width())));
        Store("Height", DwordValue(static_cast<std::uint32_t>(c.stored.height())));
        // The placement is applied while the windows are built. It is read here before show(),
        // from pos() and size(), because there is no frame yet.
        Windows w(dialogs, desktop, errors);
        const QRect placed(w.form1->pos(), w.form1->size());
        EXPECT_EQ(placed.size(), c.expectedSize.isEmpty() ? c.stored.size() : c.expectedSize);
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                             << placed.height();
        if (!c.moved)
            EXPECT_EQ(placed, c.stored);
        // Showing must not move the window off the screen again. This second check uses the
        // geometry after the window manager has had it.
        w.form1->show();
        EXPECT_TRUE(screen.contains(QRect(w.form1->pos(), w.form1->size())));
    }
    // Moving a placement back onto the screen must happen silently, with no message box.
    EXPECT_TRUE(dialogs.Asked().empty());
}

// The status texts take the room the window has and no more: a long path is
// elided, the whole text in the tooltip, and a name that looks like markup is
// shown as typed.
TEST_F(WindowTest, StatusTextsAreElidedPlainTextAndNeverWidenTheWindow)
{
    // Sixty segments of 28 or 29 characters each give about 1740 characters. That is far above the
    // 100-character bound the loop uses to pick the elided panels.
    std::string longPath = "/home/ann";
    for (int i = 0; i < 60; ++i)
        longPath += "/a rather long folder name " + std::to_string(i);
    Windows w(dialogs, desktop, errors);
    w.form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form1.get()));
    // Taken after the window is exposed and before any status text, so it is the size the layout
    // gives an empty status bar.
    const QSize designed = w.form1->size();
    // Uses panel 0's font, so the plain-text width check below measures with the same metrics the
    // panel uses.
    const QFontMetrics metrics(w.form1->StatusPanel0->font());
    const struct {
        const char* what;
        std::string status;    // through the engine's SetStatusText
        QString progress;      // the second panel
        bool elided;
    } cases[] = {
        {"a long path being wiped", "Wiping " + longPath, QString(), true},
        {"a long progress text", "Wiping /tmp/x", QString::fromStdString(longPath), true},
        {"markup in a name", "Wiping /tmp/<b>x</b>", QStringLiteral("<i>1</i> of 2 files"), false},
        {"a short text", "3 files were wiped.", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The status goes through the run view, the same path the engine uses. The progress text
        // is written straight into the second panel.
        w.form1->RunView().SetStatusText(c.status);
        w.form1->StatusPanel1->setText(c.progress);
        QApplication::processEvents();
        // Posted layout requests are flushed between two event passes, so any size change a long
        // text would cause has already taken effect before the size is compared.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        EXPECT_EQ(w.form1->size(), designed);
        EXPECT_TRUE(Available().contains(w.form1->frameGeometry()));
        // StatusText() keeps the whole text even when the panel shows less.
        EXPECT_EQ(w.form1->StatusText(), c.status);
        for (StatusLabel* panel : {w.form1->StatusPanel0, w.form1->StatusPanel1}) {
            const QString whole = panel->text();
            EXPECT_TRUE(panel->isVisible() || whole.isEmpty());
            EXPECT_LE(panel->geometry().right(), w.form1->StatusBar1->width());
            // Only a long panel must be elided. In "a long progress text", panel 0 holds the short
            // "Wiping /tmp/x" and falls to the else branch; only panel 1 carries the ellipsis.
            if (c.elided && whole.size() > 100) {
                // The ellipsis U+2026 must come last, so the text is cut at its end. The tooltip
                // then carries the whole text.
                EXPECT_TRUE(panel->ShownText().endsWith(QChar(0x2026))) << panel->ShownText().toStdString();
                EXPECT_EQ(panel->toolTip(), whole);
            } else {
                // A text that fits is shown as is and gets no tooltip. For the markup case, the
                // panel's width hint must cover the tags as typed characters, which shows they are
                // not rendered as rich text.
                EXPECT_EQ(panel->ShownText(), whole);
                EXPECT_EQ(panel->toolTip(), QString());
                // Plain text: as wide as the characters typed, tags included.
                if (!whole.isEmpty())
                    EXPECT_GE(panel->sizeHint().width(), metrics.horizontalAdvance(whole));
            }
        }
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

// The width the list's delegate needs to paint row's status whole, mark included.
int StatusWidthNeeded(TListView& view, int row)
{
    // Builds the option the view would hand its delegate: the view's font and metrics, and its
    // icon size, or the style's small icon size when none is set. The delegate's width hint then
    // includes the room for the mark.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    option.fontMetrics = view.fontMetrics();
    const int icon = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(icon, icon);
    // Column 1 is the status column.
    return view.itemDelegateForIndex(view.model()->index(row, 1))->sizeHint(option, view.model()->index(row, 1)).width();
}

TEST_F(WindowTest, StatusColumnFitsEveryStatusWithItsMark)
{
    TempDir dir;
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form1.get()));
    WipeList& list = w.form1->List();
    TListView& view = *w.form1->ListView1;
    // Adds four rows, one of each kind: a file, a folder, the free-space entry and the trash
    // entry.
    list.AddClassifiedEntry(dir.WriteFile("a", "x"));
    list.AddClassifiedEntry(dir.Path());
    list.AddClassifiedEntry(FreeSpaceCaption(dir.Path()));
    list.AddClassifiedEntry(TrashCaption());
    // The status column's width before any run status is set. After the statuses it may only grow.
    const int designed = view.header()->sectionSize(1);
    // What rows show after a run: a mark beside a status, the longest kind.
    list.SetStatus(0, "Deleted");
    list.SetMarked(0, true);
    list.SetStatus(1, "Stopped");
    list.SetMarked(1, true);
    list.SetStatus(3, "Failed");
    // Lets the view resize the column to the new texts before it is measured.
    QApplication::processEvents();
    const int width = view.header()->sectionSize(1);
    EXPECT_GE(width, designed);
    for (int row = 0; row < list.Count(); ++row) {
        const QString status = view.topLevelItem(row)->text(1);
        SCOPED_TRACE(status.toStdString());
        // Two bounds for each row: the delegate's own width hint, and the plain text advance plus
        // one small icon's width when the row is marked.
        EXPECT_GE(width, StatusWidthNeeded(view, row));
        const int mark = view.Entry(row)->Marked() ? view.style()->pixelMetric(QStyle::PM_SmallIconSize) : 0;
        EXPECT_GE(width, view.fontMetrics().horizontalAdvance(status) + mark);
    }
    EXPECT_EQ(view.topLevelItem(2)->text(1), "Free space");
    // The path column still takes the rest of the row.
    EXPECT_EQ(view.header()->sectionSize(0) + width, view.viewport()->width());
}

TEST_F(WindowTest, HelpWithoutADesktopViewerOpensTheProgramsOwnWindow)
{
    // The help page holds three kinds of link: an anchor, a web address and a sibling page. A long
    // paragraph comes before the Keys heading the anchor points to.
    TempDir install;
    install.WriteFile("help.html", "<html><head><title>Vevi Zarivoz help</title></head><body>"
                                   "<p><a href=\"#keys\">Keys</a> <a href=\"https://example.org/x\">web</a>"
                                   " <a href=\"other.html\">other</a></p>"
                                   + std::string(200, '\n') + "<p>" + std::string(4000, 'x') +
                                   "</p><h2 id=\"keys\">Keys</h2></body></html>");
    install.WriteFile("other.html", "<html><body><p>The other page</p></body></html>");
    // The install folder comes from the store, so Help looks for help.html there.
    Store("Installdir", TextValue(install.Path()));
    // The desktop refuses to open the page, which sends Help to the program's own window.
    desktop.openUrlResult = false;
    Windows w(dialogs, desktop, errors);
    w.form1->show();
    w.form1->SpeedButton4->click();

    HelpWindow* help = w.form1->HelpViewer();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), "Vevi Zarivoz help");
    QTextBrowser* browser = help->Browser();
    EXPECT_TRUE(browser->isReadOnly());
    // The browser loads the same local file the desktop was offered, as a file URL.
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(QString::fromStdString(install.Path() + "/help.html")));
    EXPECT_TRUE(browser->toPlainText().contains("Keys"));

    // The links work: an anchor scrolls inside, a web address goes to the
    // desktop, another local page opens here.
    help->FollowLink(QUrl("https://example.org/x"));
    // An anchor stays in the loaded page: the source file is still help.html afterwards.
    help->FollowLink(QUrl("#keys"));
    EXPECT_EQ(browser->source().fileName(), "help.html");
    help->FollowLink(QUrl("other.html"));
    EXPECT_EQ(browser->source().fileName(), "other.html");
    EXPECT_TRUE(browser->toPlainText().contains("The other page"));

    // Help again reuses the one window.
    w.form1->SpeedButton4->click();
    // A second Help reuses the same window. It goes back to help.html even though other.html was
    // showing.
    EXPECT_EQ(w.form1->HelpViewer(), help);
    EXPECT_EQ(browser->source().fileName(), "help.html");
    // Each Help offers the page to the desktop first, and the web link is passed on. The anchor
    // and the sibling page never reach the desktop.
    EXPECT_EQ(desktop.openedUrls, (std::vector<std::string>{install.Path() + "/help.html", "https://example.org/x",
                                                            install.Path() + "/help.html"}));
    EXPECT_TRUE(dialogs.Asked().empty());
}

// Help when the desktop's opener fails ("no method available"): the opener's
// end is watched and the page opens in the program's own window, at a page's
// size beside the main window, closed by Escape. An opener that works is left
// to it.
TEST_F(WindowTest, HelpFallsBackToItsOwnWindowWhenTheOpenerFails)
{
    TempDir install;
    install.WriteFile("help.html", "<html><head><title>Vevi Zarivoz help</title></head><body>x</body></html>");
    Store("Installdir", TextValue(install.Path()));
    // Exit status 3 makes the opener fail and must bring up the program's own window. Status 0
    // makes it succeed and must not.
    for (const int exitStatus : {3, 0}) {
        SCOPED_TRACE(exitStatus);
        FakeOpener opener(exitStatus);
        // The named connection was never opened, so the desktop has no bus to use and the page can
        // only go through the opener.
        QtDesktop realDesktop(QDBusConnection(QStringLiteral("vz-no-bus")), dialogs);
        Windows w(dialogs, realDesktop, errors);
        ShowActive(*w.form1);
        QTest::keyClick(w.form1.get(), Qt::Key_F1);
        // The opener runs asynchronously, so events are pumped until its first call arrives.
        ASSERT_TRUE(WaitForEvents([&] { return !opener.Calls().empty(); }));
        // The opener receives the file URI of the page, recorded with a trailing newline.
        EXPECT_EQ(opener.Calls(), FileUriFor(install / "help.html").toStdString() + "\n");
        if (exitStatus == 0) {
            // The predicate never holds, so this waits the full 300 ms. This gives a window that
            // was wrongly opened time to show up before the check.
            WaitForEvents([] { return false; }, 300);
            EXPECT_EQ(w.form1->HelpViewer(), nullptr);
            continue;
        }
        ASSERT_TRUE(WaitForEvents([&] { return w.form1->HelpViewer() && w.form1->HelpViewer()->isVisible(); }));
        HelpWindow* help = w.form1->HelpViewer();
        EXPECT_FALSE(help->isMaximized());
        const QRect placed = help->frameGeometry();
        EXPECT_TRUE(Available().contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " in "
            << Available().width() << "x" << Available().height() << " main " << w.form1->frameGeometry().x() << ","
            << w.form1->frameGeometry().y() << " " << w.form1->frameGeometry().width();
        // Written as less than the width plus one, so a window exactly as wide as the screen
        // passes.
        EXPECT_LT(placed.width(), Available().width() + 1);
        // At least sixty average characters wide, the size of a readable page.
        EXPECT_GE(placed.width(), help->fontMetrics().averageCharWidth() * 60);
        // The windows must stand side by side only when the screen is wide enough for both frames.
        if (Available().width() >= w.form1->frameGeometry().width() + placed.width())
            EXPECT_FALSE(placed.intersects(w.form1->frameGeometry()));
        // Escape reaches the help window only when it is active, so it is activated and waited for
        // first.
        help->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(help));
        QTest::keyClick(help, Qt::Key_Escape);
        EXPECT_FALSE(help->isVisible());
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(WindowTest, LongPathsAreShortenedInTheMiddleKeepingTheName)
{
    const QFontMetrics metrics(QApplication::font());
    const QString name = "contract-final.docx";
    const QString path = "/home/ann/Documents/a very long folder name/another long folder/" + name;
    const int nameWidth = metrics.horizontalAdvance(name);
    // Each case gives the room in pixels and what must survive. The path comes back unchanged, the
    // file name stays whole at the end, and the leading slash stays at the start.
    const struct {
        const char* what;
        QString path;
        int width;
        bool whole;
        bool nameWhole;
        bool rootShown;
    } cases[] = {
        {"fits", path, metrics.horizontalAdvance(path), true, true, true},
        {"folder shortened", path, nameWidth + metrics.horizontalAdvance("/home/an\u2026"), false, true, true},
        {"only the name and an ellipsis", path, nameWidth + metrics.horizontalAdvance("\u2026"), false, true, false},
        {"name alone too long", path, nameWidth / 2, false, false, true},
        {"no folder part", name, nameWidth / 2, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = ElidePath(c.path, metrics, c.width);
        // Whatever is shown must fit the given width, and every shortened text must contain
        // U+2026.
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_EQ(shown == c.path, c.whole) << shown.toStdString();
        if (c.nameWhole)
            EXPECT_TRUE(shown.endsWith(name)) << shown.toStdString();
        if (c.rootShown)
            EXPECT_TRUE(shown.startsWith("/")) << shown.toStdString();
        if (!c.whole)
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }

    // On the window: the row's tooltip gives the whole path; the list frames
    // the row under the keyboard across all columns.
    Windows w(dialogs, desktop, errors);
    // A 300-character folder makes the caption far wider than the column, so the row is shown
    // shortened.
    const std::string caption = "/tmp/" + std::string(300, 'd') + "/secret.txt";
    w.form1->List().AddClassifiedEntry(caption);
    QTreeWidgetItem* row = w.form1->ListView1->topLevelItem(0);
    // The whole caption is the path column's tooltip. The status column has none.
    EXPECT_EQ(row->data(0, Qt::ToolTipRole).toString().toStdString(), caption);
    EXPECT_FALSE(row->data(1, Qt::ToolTipRole).isValid());
    EXPECT_TRUE(w.form1->ListView1->allColumnsShowFocus());
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(WindowTest, TheKeysOfADesktopProgram)
{
    TempDir dir;
    const std::string a = dir.WriteFile("a", "x");
    const std::string b = dir.WriteFile("b", "y");
    const std::string c = dir.WriteFile("c", "z");
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    ShowActive(*w.form1);
    TForm1& form = *w.form1;

    // Ctrl+O: Add files, starting at home when no folder is stored.
    dialogs.AnswerOpenFiles({a, b, c});
    // Ctrl+O adds the three files the open-files dialog answers with.
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(form.List().Count(), 3);

    // Delete in the list removes the selected rows, as Remove does.
    form.ListView1->setFocus();
    // Rows 0 and 2 are selected, so Delete must leave only b. Remove is then disabled because
    // nothing is selected any more.
    form.ListView1->topLevelItem(0)->setSelected(true);
    form.ListView1->topLevelItem(2)->setSelected(true);
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    ASSERT_EQ(form.List().Count(), 1);
    EXPECT_EQ(form.List().Caption(0), b);
    EXPECT_FALSE(form.SpeedButton2->isEnabled());
    // ... and nothing during a run.
    form.ListView1->topLevelItem(0)->setSelected(true);
    // While Wiping is set, Delete in the list changes nothing. The flag is cleared again so the
    // later keys work.
    form.Engine().Wiping = true;
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    EXPECT_EQ(form.List().Count(), 1);
    form.Engine().Wiping = false;

    // In the cover-times field Delete edits the text, and the arrows and the
    // page keys step the number.
    form.Edit2->setFocus();
    form.Edit2->setText("5");
    // Up adds 1 and PageUp adds 10: 5 becomes 6, then 16. Down gives 15. Two PageDowns give 5 and
    // then 0, and the value stops there.
    form.Edit2->setCursorPosition(0);
    QTest::keyClick(form.Edit2, Qt::Key_Up);
    EXPECT_EQ(form.Edit2->text(), "6");
    QTest::keyClick(form.Edit2, Qt::Key_PageUp);
    EXPECT_EQ(form.Edit2->text(), "16");
    QTest::keyClick(form.Edit2, Qt::Key_Down);
    EXPECT_EQ(form.Edit2->text(), "15");
    QTest::keyClick(form.Edit2, Qt::Key_PageDown);
    QTest::keyClick(form.Edit2, Qt::Key_PageDown);
    EXPECT_EQ(form.Edit2->text(), "0");
    form.Edit2->setText("100");
    // At 100, PageUp leaves the text as it is, so 100 is the top of the range.
    QTest::keyClick(form.Edit2, Qt::Key_PageUp);
    EXPECT_EQ(form.Edit2->text(), "100");
    form.Edit2->setCursorPosition(0);
    // Delete at the start of "100" removes the first character, giving "00". The list keeps its
    // one row, so the key stays in the field.
    QTest::keyClick(form.Edit2, Qt::Key_Delete);
    EXPECT_EQ(form.Edit2->text(), "00");
    EXPECT_EQ(form.List().Count(), 1);
    form.Edit2->setText("3");

    // Ctrl+Shift+O: Add folder.
    dialogs.AnswerBrowseFolder(dir.Path());
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(form.List().Count(), 2);
    // The added folder is listed second with the status "Folder".
    EXPECT_EQ(form.List().Status(1), "Folder");

    // F1: Help, the page beside the program.
    QTest::keyClick(&form, Qt::Key_F1);
    // F1 offers the desktop the help page inside the install folder.
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{form.InstallDir() + "help.html"});

    // Ctrl+Q: Exit through the close query, refused during a run.
    form.Engine().Wiping = true;
    // While a run is on, the close query refuses. The window stays visible, and no placement is
    // stored yet.
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(Stored("Maximize").has_value());
    form.Engine().Wiping = false;
    // Once the run is over, Ctrl+Q closes the window, and the close query stores the placement.
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Stored("Maximize"), DwordValue(0)) << "the close query stored the placement";

    // Only the two file dialogs were asked. Help, Delete and Exit raised no box.
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{{"OpenFiles", "", "", 0},
                                     {"BrowseFolder", "Add a folder to the list:", "", 0}}));
}

TEST_F(WindowTest, TabFollowsTheLayoutAndTheButtonsTellTheirKeys)
{
    Windows w(dialogs, desktop, errors);
    TForm1& form = *w.form1;
    ShowActive(form);
    form.List().AddClassifiedEntry("/a");
    form.List().AddClassifiedEntry("/b");
    // The expected Tab order leaves out Remove, which is disabled because no row is selected.
    const std::vector<QWidget*> expected = {form.SpeedButton5, form.SpeedButton6, form.SpeedButton1,
                                            form.SpeedButton3, form.SpeedButton4, form.SpeedButton8,
                                            form.Edit2,        form.ListView1};  // Remove is disabled
    // A click picks its own row: focus by the mouse leaves the list as it is.
    form.ListView1->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(form.ListView1->currentIndex().isValid());
    // Starting from the first button, each Tab press is recorded until all eight expected stops
    // are visited.
    form.SpeedButton5->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited = {QApplication::focusWidget()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, expected);
    // Come in by the keyboard, the list shows which row the keys act on,
    // without selecting it.
    EXPECT_EQ(form.ListView1->currentIndex().row(), 0);
    EXPECT_TRUE(form.ListView1->selectedItems().isEmpty());

    // Each button with a shortcut names it in its accessible description. Start and Settings have
    // none, so theirs stays empty.
    const std::vector<std::pair<QToolButton*, QString>> keys = {
        {form.SpeedButton5, "Shortcut: Ctrl+O"}, {form.SpeedButton6, "Shortcut: Ctrl+Shift+O"},
        {form.SpeedButton2, "Shortcut: Del"},    {form.SpeedButton4, "Shortcut: F1"},
        {form.SpeedButton8, "Shortcut: Ctrl+Q"}, {form.SpeedButton1, ""},
        {form.SpeedButton3, ""}};
    for (const auto& [button, description] : keys)
        EXPECT_EQ(button->accessibleDescription(), description) << button->toolTip().toStdString();
    EXPECT_EQ(form.SpeedButton5->toolTip(), "Add files to wipe") << "the hints stay as they are";
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(WindowTest, ScreenReadersMeetAWindowAndNoEmptyFieldAtTheBottom)
{
    Windows w(dialogs, desktop, errors);
    w.form1->show();
    // The accessible interface a screen reader gets for the main window must report the Window
    // role and the program's name.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.form1.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Vevi Zarivoz");

    // The idle bar is not shown (its place is kept); a run shows it.
    EXPECT_FALSE(w.form1->ProgressBar1->isVisible());
    // Its text is hidden too, so an idle bar reads as nothing.
    EXPECT_FALSE(w.form1->ProgressBar1->isTextVisible());
    // The status bar's left edge before the run. It must be the same afterwards, which shows the
    // hidden bar keeps its place.
    const int statusLeft = w.form1->StatusBar1->x();
    TempDir dir;
    w.form1->List().AddClassifiedEntry(dir.WriteFile("f", "x"));
    w.form2->CheckBox1->setChecked(false);
    bool shownDuringRun = false;
    // A zero pump interval lets the run process events at every step, without delay.
    w.form1->EngineShredder().SetPumpInterval(std::chrono::nanoseconds(0));
    // The click returns only after the run has ended. This zero-delay timer can therefore only
    // fire while the run is pumping events, and it samples the bar then.
    QTimer::singleShot(0, w.form1.get(), [&] { shownDuringRun = w.form1->ProgressBar1->isVisible(); });
    w.form1->SpeedButton1->click();
    EXPECT_TRUE(shownDuringRun);
    EXPECT_FALSE(w.form1->ProgressBar1->isVisible());
    // After the run the bar is hidden again, and the status bar has not moved.
    EXPECT_EQ(w.form1->StatusBar1->x(), statusLeft);
    EXPECT_TRUE(dialogs.Asked().empty());
}

} // namespace
} // namespace vz::test
