// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt dialogs and desktop services on the offscreen platform: the real
// boxes and pickers are built, shown, answered from a timer and checked.

#include "platform/ErrorReport.h"
#include "platform/Errors.h"
#include "platform/QtDesktop.h"
#include "platform/QtDialogs.h"
#include "support/FakeOpener.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vz::test {
namespace {

using ::testing::ElementsAre;

// Runs action on the next modal window of type W once it is shown, from the
// event loop of the dialog that the code under test runs.
template <class W>
void WhenShown(std::function<void(W*)> action)
{
    // The timer has no parent and is polled every 5 ms from inside the modal loop of the dialog
    // under test, so it must be set up before the blocking call. The tick that first finds a
    // visible modal widget of type W runs the action, and deleteLater frees the timer afterwards.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        // Ticks that find no modal widget, a modal widget of another type, or one not yet visible
        // do nothing and leave the timer polling.
        if (!w || !w->isVisible())
            return;
        // The timer is stopped before the action runs. The action may end the dialog's loop, and
        // if the timer kept running it would also answer the next box shown. Each WhenShown call
        // therefore answers exactly one dialog.
        timer->stop();
        timer->deleteLater();
        action(w);
    });
    timer->start();
}

// The button order on screen depends on the platform style, so the standard-button values are
// sorted before comparing. BoxCase::buttons is kept in the same sorted order.
QList<QMessageBox::StandardButton> ButtonsOf(const QMessageBox& box)
{
    QList<QMessageBox::StandardButton> out;
    for (QAbstractButton* b : box.buttons())
        out.push_back(box.standardButton(b));
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// Message boxes

struct BoxCase {
    // The flags value passed both to MakeMessageBox and to MessageBoxA. The two answer fields are
    // the ids MessageBoxA must return when the default button or the escape button ends the box.
    unsigned flags;
    QMessageBox::Icon icon;
    QList<QMessageBox::StandardButton> buttons; // sorted by value
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton;
    int defaultAnswer;
    int escapeAnswer;
};

// Each row is checked twice: once for the box MakeMessageBox builds, and once for the answers
// MessageBoxA returns. Rows 0x2024 and 0x2124 have the same buttons and differ only in default and
// escape. In the first and last rows the default and escape answers differ, so those rows tell a
// click from Escape.
const BoxCase kBoxCases[] = {
    {0x2024, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Yes, QMessageBox::No, IDYES, IDNO},
    {0x2040, QMessageBox::Information, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok, IDOK, IDOK},
    {0x2121, QMessageBox::Question, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Cancel, QMessageBox::Cancel,
     IDCANCEL, IDCANCEL},
    {0x2030, QMessageBox::Warning, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok, IDOK, IDOK},
    {0x10, QMessageBox::Critical, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok, IDOK, IDOK},
    {0x2124, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, QMessageBox::No, IDNO, IDNO},
    {0x2001, QMessageBox::NoIcon, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, QMessageBox::Cancel, IDOK,
     IDCANCEL},
};

// The boxes are built but never shown, so their properties can be read directly.
TEST(QtMessageBoxTest, FlagsGiveIconButtonsAndDefault)
{
    // The text holds markup, an ampersand, quotes and a newline. Qt::PlainText must keep all of
    // them literally rather than reading them as rich text or as a mnemonic.
    const std::string text = "Files <b>a</b> & b\n\"/tmp/caf\xC3\xA9\" will be wiped, continue?";
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.flags);
        std::unique_ptr<QMessageBox> box = MakeMessageBox(text, "Confirm", c.flags);
        EXPECT_EQ(box->parent(), nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
        // The expected text is built with fromUtf8, so the std::string must reach the box decoded
        // as UTF-8.
        EXPECT_EQ(box->text(), QString::fromUtf8("Files <b>a</b> & b\n\"/tmp/caf\xC3\xA9\" will be wiped, continue?"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(ButtonsOf(*box), c.buttons);
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
        EXPECT_EQ(box->standardButton(box->escapeButton()), c.escapeButton);
    }
}

// For each row the box is answered in three ways: its default button is clicked, Escape is sent as
// a key event, and the window is closed. Closing and Escape must both give the row's escape
// answer.
TEST(QtMessageBoxTest, AnswersWithTheIdOfTheButtonPressed)
{
    QtDialogs dialogs;
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.flags);
        QString seenTitle;
        // The answer is queued before MessageBoxA is called, because that call does not return
        // until the box is answered.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            seenTitle = box->windowTitle();
            box->defaultButton()->click();
        });
        EXPECT_EQ(dialogs.MessageBoxA("Continue?", "Vevi Zarivoz", c.flags), c.defaultAnswer);
        EXPECT_EQ(seenTitle, QStringLiteral("Vevi Zarivoz"));

        WhenShown<QMessageBox>([](QMessageBox* box) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        });
        EXPECT_EQ(dialogs.MessageBoxA("Continue?", "Vevi Zarivoz", c.flags), c.escapeAnswer);

        WhenShown<QMessageBox>([](QMessageBox* box) { box->close(); });
        EXPECT_EQ(dialogs.MessageBoxA("Continue?", "Vevi Zarivoz", c.flags), c.escapeAnswer);
    }
    // A box whose default is No is answered with Yes and must return IDYES. This shows the result
    // follows the button pressed, not the default.
    WhenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    EXPECT_EQ(dialogs.MessageBoxA("Stop?", "Vevi Zarivoz", 0x2124), IDYES);
}

TEST(QtMessageBoxTest, NoticeAndErrorBoxShowTheirCaptionIconAndOk)
{
    // The box no longer exists once the call returns, so its state is copied into this struct from
    // inside the timer while it is shown.
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QMessageBox::StandardButton> buttons;
        Qt::WindowModality modality = Qt::NonModal;
    };
    // seen is captured by reference. It is a local of the test that outlives the dialog call it
    // records.
    auto record = [](Seen& seen) {
        WhenShown<QMessageBox>([&seen](QMessageBox* box) {
            seen = {box->windowTitle(), box->text(), box->icon(), ButtonsOf(*box), box->windowModality()};
            box->button(QMessageBox::Ok)->click();
        });
    };
    QtDialogs dialogs;
    Seen notice;
    record(notice);
    dialogs.MessageDlgInformation("The list was saved to /opt/vz/Wipefiles.wfl");
    EXPECT_EQ(notice.title, QStringLiteral("Information"));
    EXPECT_EQ(notice.text, QStringLiteral("The list was saved to /opt/vz/Wipefiles.wfl"));
    EXPECT_EQ(notice.icon, QMessageBox::Information);
    EXPECT_EQ(notice.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_EQ(notice.modality, Qt::ApplicationModal);

    Seen error;
    record(error);
    // Guard catches the exception and shows it in a box titled from ApplicationTitle, then returns
    // false.
    ErrorReport report(dialogs, ApplicationTitle("/usr/bin/VeviZarivoz"));
    EXPECT_FALSE(report.Guard([] { throw Exception("Cannot open file /tmp/x"); }));
    EXPECT_EQ(error.title, QStringLiteral("Vevizarivoz"));
    // A full stop is appended because the message ends in a character that sorts above '.'.
    EXPECT_EQ(error.text, QStringLiteral("Cannot open file /tmp/x."));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_EQ(error.modality, Qt::ApplicationModal);
}

// The box's own buttons, without the one Qt adds to show the details.
QList<QMessageBox::StandardButton> StandardButtonsOf(const QMessageBox& box)
{
    // The button Qt adds for showing the details has no standard value, so standardButton reports
    // it as NoButton. Removing every NoButton leaves only the buttons the flags asked for.
    QList<QMessageBox::StandardButton> out = ButtonsOf(box);
    out.removeAll(QMessageBox::NoButton);
    return out;
}

TEST(QtMessageBoxTest, DetailsAndCheckBoxComeBesideAnUnchangedBox)
{
    struct Seen {
        QString title, text, details, check;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        bool ticked = false;
    };
    // State is copied before answer runs. Seen::ticked is therefore the check box's state as it
    // first appeared, not its state after the answer changed it.
    auto record = [](Seen& seen, std::function<void(QMessageBox*)> answer) {
        WhenShown<QMessageBox>([&seen, answer](QMessageBox* box) {
            seen = {box->windowTitle(),
                    box->text(),
                    box->detailedText(),
                    box->checkBox() ? box->checkBox()->text() : QString(),
                    box->icon(),
                    StandardButtonsOf(*box),
                    box->standardButton(box->defaultButton()),
                    box->checkBox() && box->checkBox()->isChecked()};
            answer(box);
        });
    };
    QtDialogs dialogs;

    Seen failure;
    record(failure, [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    // The details text, markup included, must appear unchanged in detailedText, and no check box
    // is added.
    EXPECT_EQ(dialogs.MessageBoxDetailed("/tmp/a  is using or cannot be removed.", "Information", 0x2040,
                                         "cannot open: Operation not permitted. <b>marked</b>"),
              IDOK);
    EXPECT_EQ(failure.title, QStringLiteral("Information"));
    EXPECT_EQ(failure.text, QStringLiteral("/tmp/a  is using or cannot be removed."));
    EXPECT_EQ(failure.details, QStringLiteral("cannot open: Operation not permitted. <b>marked</b>"));
    EXPECT_EQ(failure.icon, QMessageBox::Information);
    EXPECT_EQ(failure.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_EQ(failure.defaultButton, QMessageBox::Ok);
    EXPECT_EQ(failure.check, QString());

    // The user ticks the box and cancels: both come back.
    Seen warning;
    // The user ticks the box and presses Cancel. The in-out bool passed to MessageBoxWithCheckBox
    // must come back true along with IDCANCEL.
    record(warning, [](QMessageBox* box) {
        box->checkBox()->setChecked(true);
        box->button(QMessageBox::Cancel)->click();
    });
    bool ticked = false;
    EXPECT_EQ(dialogs.MessageBoxWithCheckBox("Entries on flash.", "Information", 0x2041, "Do not show this again",
                                             ticked),
              IDCANCEL);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(warning.text, QStringLiteral("Entries on flash."));
    EXPECT_EQ(warning.check, QStringLiteral("Do not show this again"));
    // ticked was false going in, so the check box starts unticked.
    EXPECT_FALSE(warning.ticked);
    EXPECT_EQ(warning.icon, QMessageBox::Information);
    EXPECT_EQ(warning.buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Cancel}));
    EXPECT_EQ(warning.defaultButton, QMessageBox::Ok);
    EXPECT_EQ(warning.details, QString());

    // Left as it was, and closed with Escape.
    record(warning, [](QMessageBox* box) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
    });
    EXPECT_EQ(dialogs.MessageBoxWithCheckBox("Entries on flash.", "Information", 0x2041, "Do not show this again",
                                             ticked),
              IDCANCEL);
    EXPECT_TRUE(warning.ticked);
    EXPECT_TRUE(ticked);
}

// Every box belongs to the main window: transient for it, centred over it,
// and wide enough to show its caption whole.
TEST(QtMessageBoxTest, BoxesBelongToTheMainWindowAndShowTheirCaptionWhole)
{
    // The owner set here is picked up by every box and picker QtDialogs shows after it, without
    // being passed to each call.
    QWidget main;
    main.setWindowTitle(QStringLiteral("Vevi Zarivoz"));
    main.setGeometry(90, 70, 700, 560);
    main.show();
    SetDialogOwner(&main);
    QtDialogs dialogs;
    QWidget* parent = nullptr;
    QWindow* transientFor = nullptr;
    QPoint boxCentre;
    int width = 0;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        parent = box->parentWidget();
        transientFor = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        boxCentre = box->frameGeometry().center();
        width = box->width();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(dialogs.MessageBoxA("Do you want to stop?", "Stop Confirmation", 0x2024), IDNO);
    EXPECT_EQ(parent, &main);
    EXPECT_EQ(transientFor, main.windowHandle());
    // The box's centre must lie within 2 pixels (Manhattan distance) of the main window's centre.
    EXPECT_LE((boxCentre - main.frameGeometry().center()).manhattanLength(), 2);
    // Room for the caption in a title bar's font beside the title bar's icon
    // and its three buttons.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    // Worked example: at 96 logical DPI the box needs the bold caption's width plus 140 pixels; at
    // 192 DPI it needs the caption plus 280.
    titleFont.setBold(true);
    EXPECT_GE(width, QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("Stop Confirmation")) +
                         140 * main.logicalDpiX() / 96);

    // The pickers belong to it too.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        parent = d->parentWidget();
        d->reject();
    });
    dialogs.BrowseFolder("Add a folder to the list:");
    EXPECT_EQ(parent, &main);

    // Without an owner (the main window gone), a box stands on its own.
    SetDialogOwner(nullptr);
    // After the owner is cleared, a box must have no parent widget.
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    dialogs.MessageDlgInformation("The folder does not exist!");
    EXPECT_EQ(parent, nullptr);
    {
        // The stored owner does not outlive its widget: once gone is destroyed at the end of this
        // block, DialogOwner reads null.
        QWidget gone;
        SetDialogOwner(&gone);
    }
    EXPECT_EQ(DialogOwner(), nullptr);
}

// ---------------------------------------------------------------------------
// The error report

TEST(ErrorReportTest, TitleFromTheExecutableName)
{
    // Worked examples: only the base name counts, and dots in folder names are ignored. The name
    // is cut at its first dot, so "Prog.Tar.gz" gives "Prog". The first letter is upper case and
    // the rest lower, so "SHRED" gives "Shred". A name that starts with a dot gives an empty
    // title.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/VeviZarivoz", "Vevizarivoz"},
        {"VeviZarivoz", "Vevizarivoz"},
        {"/x/y/prog.exe", "prog"},
        {"/x/y/Prog.Tar.gz", "Prog"},
        {"/x.d/y/SHRED", "Shred"},
        {"/x/y/.hidden", ""},
        {"/x/y/\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(ApplicationTitle(path), title) << path;
}

TEST(ErrorReportTest, FullStopOnlyAfterACharacterAboveIt)
{
    // WithFullStop appends '.' only when the last character sorts above '.'. '/', '9' and '?' all
    // get one. An apostrophe, '-', ',', a space, ')' and '.' itself do not. An empty message stays
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Failed to set data for 'Wipetimes'", "Failed to set data for 'Wipetimes'"},
        {"Invalid data type for 'Installdir'", "Invalid data type for 'Installdir'"},
        {"Cannot open file /tmp/a", "Cannot open file /tmp/a."},
        {"Done.", "Done."},
        {"Path /tmp/", "Path /tmp/."}, // '/' sorts just above '.'
        {"Count 9", "Count 9."},
        {"Really?", "Really?."},
        {"Dash-", "Dash-"},
        {"Comma,", "Comma,"},
        {"Space ", "Space "},
        {"Bracket)", "Bracket)"},
        {"caf\xC3\xA9", "caf\xC3\xA9."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(WithFullStop(message), shown) << message;
}

// Guard catches three kinds of throw: the program's Exception, std::exception, and anything else.
// A throw of any other type is shown with an empty message. When nothing is thrown, Guard runs the
// action and returns true without showing a box. The full-stop rule applies per message, so the
// apostrophe ending gets none and "out of range" gets one.
TEST(ErrorReportTest, ShowsEveryKindOfErrorAndGoesOn)
{
    ScriptedDialogs dialogs;
    ErrorReport report(dialogs, "Vevizarivoz");
    EXPECT_FALSE(report.Guard([] { throw Exception("Failed to get data for 'Wipetimes'"); }));
    EXPECT_FALSE(report.Guard([] { throw std::runtime_error("out of range"); }));
    EXPECT_FALSE(report.Guard([] { throw 42; }));
    bool ran = false;
    EXPECT_TRUE(report.Guard([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_THAT(dialogs.Asked(), ElementsAre(ErrorBox("Vevizarivoz", "Failed to get data for 'Wipetimes'"),
                                             ErrorBox("Vevizarivoz", "out of range."),
                                             ErrorBox("Vevizarivoz", "")));
}

// ---------------------------------------------------------------------------
// The scripted doubles themselves

TEST(ScriptedDialogsTest, AnswersInOrderAndRecordsEveryQuestion)
{
    // Scripted answers are consumed in the order the questions are asked. The OnNextBox hook runs
    // while the box is being asked, after it was recorded, which is why it sees one entry.
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDYES);
    dialogs.AnswerOpenFiles({"/a", "/b"});
    dialogs.AnswerBrowseFolder("/f");
    int seenInside = 0;
    dialogs.OnNextBox([&] { seenInside = static_cast<int>(dialogs.Asked().size()); });
    EXPECT_EQ(dialogs.MessageBoxA("Q?", "C", 0x2024), IDYES);
    EXPECT_EQ(seenInside, 1);
    EXPECT_EQ(dialogs.OpenFiles("/start"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(dialogs.BrowseFolder("Pick"), "/f");
    dialogs.MessageDlgInformation("Saved");
    dialogs.ShowErrorBox("T", "M");
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box("Q?", "C", 0x2024), {"OpenFiles", "/start", "", 0},
                                                       {"BrowseFolder", "Pick", "", 0}, Notice("Saved"),
                                                       ErrorBox("T", "M")}));
    // The printed form escapes quotes and newlines and shows the flags in hex, so a failing
    // comparison is readable.
    EXPECT_EQ(testing::PrintToString(Box("a\"b\n", "C", 0x2024)), "{\"MessageBox\", \"a\\\"b\\n\", \"C\", 0x2024}");
}

TEST(ScriptedDialogsTest, RecordsDetailsAndCheckBoxesAndTicksAsScripted)
{
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDOK);
    // The second argument scripts the check box tick. An answer scripted without it leaves the
    // caller's bool as it was.
    dialogs.AnswerBox(IDCANCEL, true);
    dialogs.AnswerBox(IDOK);
    EXPECT_EQ(dialogs.MessageBoxDetailed("T", "C", 0x2040, "why"), IDOK);
    bool ticked = false;
    EXPECT_EQ(dialogs.MessageBoxWithCheckBox("W", "C", 0x2041, "Do not show this again", ticked), IDCANCEL);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(dialogs.MessageBoxWithCheckBox("W", "C", 0x2041, "Do not show this again", ticked), IDOK);
    EXPECT_TRUE(ticked);  // a plain answer leaves the tick alone
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{DetailedBox("T", "C", 0x2040, "why"),
                                                       CheckedBox("W", "C", 0x2041, "Do not show this again"),
                                                       CheckedBox("W", "C", 0x2041, "Do not show this again")}));
    // Details take part in equality: a detailed box never equals a plain box with the same text,
    // caption and flags.
    EXPECT_NE(DetailedBox("T", "C", 0x2040, "why"), Box("T", "C", 0x2040));
    EXPECT_EQ(testing::PrintToString(DetailedBox("T", "C", 0x2040, "why")),
              "{\"MessageBox\", \"T\", \"C\", 0x2040, details \"why\"}");
}

TEST(ScriptedDialogsTest, UnscriptedWrongOrLeftoverAnswersFailTheTest)
{
    // The double reports misuse as a non-fatal failure. An unscripted box still returns IDCANCEL,
    // and an unscripted BrowseFolder returns an empty path.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            EXPECT_EQ(dialogs.MessageBoxA("Unexpected?", "C", 0x24), IDCANCEL);
        },
        "Unscripted MessageBox asked: {\"MessageBox\", \"Unexpected?\", \"C\", 0x24}");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            dialogs.AnswerOpenFiles({"/a"});
            EXPECT_EQ(dialogs.MessageBoxA("Q?", "C", 0x24), IDCANCEL);
        },
        "Scripted answer is for OpenFiles but MessageBox was asked");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            EXPECT_EQ(dialogs.BrowseFolder("Pick"), "");
        },
        "Unscripted BrowseFolder");
    // Answers left unused are reported when the double is destroyed at the end of the block.
    EXPECT_NONFATAL_FAILURE({ ScriptedDialogs dialogs; dialogs.AnswerBox(IDOK); },
                            "1 scripted answer(s) never asked for: MessageBox");
}

// ---------------------------------------------------------------------------
// File-open dialog and folder picker

class QtPickerTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        // A name with an extension, one without, a dot-file and a subfolder together show whether
        // the open dialog's filter hides any of them.
        dir.WriteFile("plain.txt", "x");
        dir.WriteFile("noext", "x");
        dir.WriteFile(".hidden", "x");
        dir.MakeDir("sub");
    }
};

TEST_F(QtPickerTest, SaveFileDialogOffersTheSuggestedNameAndAsksBeforeReplacing)
{
    const QString suggested = QString::fromStdString(dir / "run-report.jsonl");
    std::unique_ptr<QFileDialog> dialog = MakeSaveFileDialog(QStringLiteral("Save run report"), suggested);
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save run report"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    // The Qt-built dialog is required, not the native one. The tests below find its line edit and
    // combo box by object name, which only the Qt-built dialog has.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"JSON Lines (*.jsonl)", "All files (*)"}));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("jsonl"));
    // The starting folder and the pre-filled name both come from splitting the suggested path.
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.Path()));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("run-report.jsonl"));
}

TEST_F(QtPickerTest, OpenFilesDialogListsEveryNameUnderOneFilter)
{
    std::unique_ptr<QFileDialog> dialog = MakeOpenFilesDialog(QString::fromStdString(dir.Path()));
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // The label shows "*.*" but the pattern is "*", so names without a dot still match.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("All files(*.*) (*)")});
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Files));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::AllDirs));
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("All files(*.*)"));
    EXPECT_EQ(combo->count(), 1);

    // What the list shows, once the file system model has read the folder.
    dialog->show();
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QModelIndex root = model->index(QString::fromStdString(dir.Path()));
    QStringList names;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        names.clear();
        for (int row = 0; row < model->rowCount(root); ++row) {
            QModelIndex index = model->index(row, 0, root);
            if (model->flags(index) & Qt::ItemIsEnabled) // not greyed out by the name filter
                names << model->fileName(index);
        }
        // Four names are the four entries made in SetUp, so the polling can stop once it sees
        // them.
        if (names.size() >= 4)
            break;
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{".hidden", "noext", "plain.txt", "sub"}));
    dialog->hide();
}

TEST_F(QtPickerTest, OpenFilesReturnsFullPathsInOrderAndKeepsItsFolder)
{
    const QString folder = QString::fromStdString(dir.Path());
    QtDialogs dialogs;
    QString shownIn;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        shownIn = d->directory().absolutePath();
        // Several names are typed into the name field as quoted, space-separated entries. They
        // must come back as full paths in the order typed, not sorted.
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("\"noext\" \".hidden\" \"plain.txt\"");
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(dialogs.OpenFiles(dir.Path()),
              (std::vector<std::string>{dir / "noext", dir / ".hidden", dir / "plain.txt"}));
    EXPECT_EQ(shownIn, folder);

    // No folder given: the folder of the last confirmed use; cancel gives nothing.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        shownIn = d->directory().absolutePath();
        d->reject();
    });
    // A cancelled dialog gives an empty list. The folder shown when none is passed is the folder
    // of the last confirmed call, not the last call.
    EXPECT_TRUE(dialogs.OpenFiles("").empty());
    EXPECT_EQ(shownIn, folder);
}

TEST_F(QtPickerTest, FirstOpenFilesWithNoFolderStartsAtHome)
{
    // A fresh QtDialogs has no confirmed call yet, so with no folder given it starts in HOME.
    ScopedEnv home("HOME", dir / "sub");
    QtDialogs dialogs;
    QString shownIn;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        shownIn = d->directory().absolutePath();
        d->reject();
    });
    EXPECT_TRUE(dialogs.OpenFiles("").empty());
    EXPECT_EQ(shownIn, QString::fromStdString(dir / "sub"));
}

TEST_F(QtPickerTest, BrowseFolderShowsTheTitleAndReturnsTheFolder)
{
    QtDialogs dialogs;
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The folder returned is whatever directory the dialog is in when accepted. A reject gives an
    // empty string.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        mode = d->fileMode();
        d->setDirectory(QString::fromStdString(dir / "sub"));
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(dialogs.BrowseFolder("Select a folder to wipe"), dir / "sub");
    EXPECT_EQ(title, QStringLiteral("Select a folder to wipe"));
    EXPECT_EQ(mode, QFileDialog::Directory);

    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(dialogs.BrowseFolder("Select a folder to wipe"), "");
}

// ---------------------------------------------------------------------------
// Desktop

TEST(QtDesktopTest, AddressesHandedToTheDesktop)
{
    // A space, '%', '#' and bytes beyond ASCII are percent-encoded. A local path's '#' must stay
    // part of the name rather than start a fragment. An http address is passed on as it is.
    EXPECT_EQ(FileUriFor("/tmp/a b%#\xC3\xBC.txt"), QStringLiteral("file:///tmp/a%20b%25%23%C3%BC.txt"));
    EXPECT_EQ(DesktopUrlFor("/opt/vz/help.html"), QUrl::fromLocalFile(QStringLiteral("/opt/vz/help.html")));
    EXPECT_EQ(DesktopUrlFor("/opt/v z/#help.html").toString(QUrl::FullyEncoded),
              QStringLiteral("file:///opt/v%20z/%23help.html"));
    EXPECT_EQ(DesktopUrlFor("https://vevizarivoz.example.org/help/"),
              QUrl(QStringLiteral("https://vevizarivoz.example.org/help/")));
}

// A file manager on a private bus: records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // These fields are written by the slot and read by the test only after the slot's thread has
    // stopped.
    QStringList uris;
    QString startupId;
    int calls = 0;
public slots:
    // The method name and the exported interface name must match what QtDesktop calls on the bus.
    void ShowItems(const QStringList& items, const QString& id)
    {
        uris = items;
        startupId = id;
        ++calls;
    }
};

class QtDesktopBusTest : public ::testing::Test {
protected:
    QProcess daemon;
    QString address;

    void SetUp() override
    {
        // A private session daemon prints its address on the first line of output. The tests
        // connect there, so they never touch the user's own bus.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(5000))
            GTEST_SKIP() << "dbus-daemon is not available";
        // The loop body is empty: it waits until a whole line can be read or 5 s pass without new
        // output.
        while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override
    {
        // Named connections stay registered in Qt until disconnected. Without this, the next
        // test's connectToBus under the same name would get back the old connection to a dead
        // daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("vz-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("vz-test-service"));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }
};

// A desktop whose viewer opens nothing, or records what it was asked to open.
struct Viewer {
    bool works = false;
    std::vector<QUrl> opened;
    // Every URL is recorded, whatever works says, and the opener returns works as its success.
    std::function<bool(const QUrl&)> Opener()
    {
        return [this](const QUrl& url) {
            opened.push_back(url);
            return works;
        };
    }
};

// Runs the event loop until done() holds (or a generous deadline passes).
bool PumpUntil(const std::function<bool()>& done)
{
    // done() is checked once more after the loop, so the caller can assert on a deadline that ran
    // out.
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(QtDesktopBusTest, ShowItemAsksTheFileManagerWithTheFilesUri)
{
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("vz-test-client"));
    ASSERT_TRUE(client.isConnected());
    ScriptedDialogs dialogs;
    QtDesktop desktop(client, dialogs);
    // The viewer here succeeds, so with no file manager on the bus the fallback opens the folder
    // with no box.
    Viewer viewer{true, {}};
    desktop.openFolder = viewer.Opener();

    // No file manager on the bus yet: its error answer opens the folder.
    EXPECT_TRUE(desktop.ShowItem("/tmp/x"));
    EXPECT_TRUE(PumpUntil([&] { return !viewer.opened.empty(); }));
    // The fallback opens the file's folder, i.e. the path up to and including its last slash.
    EXPECT_EQ(viewer.opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/"))});

    QThread thread;
    thread.start();
    // The manager lives on its own thread so its slot runs while the main thread only pumps events
    // in PumpUntil.
    auto* manager = new FakeFileManager;
    manager->moveToThread(&thread);
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("vz-test-service"));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), manager,
                                       QDBusConnection::ExportAllSlots));

    EXPECT_TRUE(desktop.ShowItem("/tmp/my files/100% #1.txt"));
    EXPECT_TRUE(PumpUntil([&] { return manager->calls == 1; }));
    // Its answer arrives; the folder is not opened besides.
    QTimer settle;
    // A 100 ms wait lets the file manager's reply reach the client. The viewer count staying at 1
    // shows a successful reply triggers no fallback.
    settle.start(100);
    QEventLoop loop;
    QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
    // The thread is joined before the manager's fields are read, so the slot's writes are
    // complete.
    thread.quit();
    thread.wait();
    EXPECT_EQ(manager->calls, 1);
    // The file manager receives the same percent-encoding as FileUriFor, along with an empty
    // startup id.
    EXPECT_EQ(manager->uris, QStringList{QStringLiteral("file:///tmp/my%20files/100%25%20%231.txt")});
    EXPECT_EQ(manager->startupId, QString());
    EXPECT_EQ(viewer.opened.size(), 1u);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    // The manager has no parent, so it is deleted by hand after it is unregistered and its thread
    // has ended.
    delete manager;
}

// A file manager that takes the call and answers only when told to.
class SlowFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    int calls = 0;
    // The reply is held back until the test calls this, so the client's call stays pending for as
    // long as the test wants.
    void AnswerNow() { connection_.send(call_.createReply()); }
public slots:
    void ShowItems(const QStringList&, const QString&)
    {
        ++calls;
        // setDelayedReply stops the bus from answering when the slot returns. The message and
        // connection are kept so AnswerNow can reply later.
        setDelayedReply(true);
        call_ = message();
        connection_ = connection();
    }

private:
    QDBusMessage call_;
    // The connection starts with no name and is replaced by the real one when the call arrives.
    QDBusConnection connection_{QString()};
};

// The call never holds the window: events are served while the file manager
// keeps quiet, and when neither it nor the desktop shows the folder, a box
// says so.
TEST_F(QtDesktopBusTest, ShowItemNeverHoldsTheWindowAndNeverFailsInSilence)
{
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("vz-test-client"));
    ASSERT_TRUE(client.isConnected());
    ScriptedDialogs dialogs;
    dialogs.AnswerBox(IDOK);
    QtDesktop desktop(client, dialogs);
    Viewer viewer;
    desktop.openFolder = viewer.Opener();

    // No service and no viewer: the box, once the bus has answered.
    bool servedMeanwhile = false;
    // singleShot(0) fires on the next pass of the event loop. It records true only if that pass
    // came before the box, which shows events were served while the bus answer was awaited.
    QTimer::singleShot(0, [&] { servedMeanwhile = dialogs.Asked().empty(); });
    EXPECT_TRUE(desktop.ShowItem("/tmp/gone/x.txt"));
    EXPECT_TRUE(dialogs.Asked().empty()) << "nothing waits for the answer";
    EXPECT_TRUE(PumpUntil([&] { return !dialogs.Asked().empty(); }));
    EXPECT_TRUE(servedMeanwhile);
    // The folder is tried before the box. The viewer fails here, so the box follows.
    EXPECT_EQ(viewer.opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/gone/"))});
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderNotShownMessage("/tmp/gone/x.txt"), "Open Folder",
                                                          MB_OK | MB_ICONWARNING | MB_TASKMODAL)}));
    EXPECT_EQ(FolderNotShownMessage("/tmp/gone/x.txt"),
              "The folder of \"/tmp/gone/x.txt\" could not be shown: neither the file manager nor the desktop "
              "opened it.");

    // A file manager served by this very thread, which answers only once
    // this thread's event loop runs again: a call that held the thread until
    // its answer would time out and fall back to the folder.
    SlowFileManager slow;
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("vz-test-service"));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &slow,
                                       QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(desktop.ShowItem("/tmp/y.txt"));
    EXPECT_EQ(slow.calls, 0) << "the call is on its way, not waited for";
    EXPECT_TRUE(PumpUntil([&] { return slow.calls == 1; }));
    // After the delayed reply, no second folder open and no second box may follow: the earlier
    // entry stays the only one each.
    slow.AnswerNow();
    QTimer settle;
    settle.start(100);
    QEventLoop loop;
    QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(viewer.opened.size(), 1u) << "the file manager showed it; the folder was not opened besides";
    EXPECT_EQ(dialogs.Asked().size(), 1u);
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST(QtDesktopTest, WithoutABusTheFolderIsOpenedOrABoxSaysWhy)
{
    ScriptedDialogs dialogs;
    // A connection that was never made sends ShowItem straight to the folder opener. Because the
    // opener succeeds, no box is shown.
    QtDesktop desktop(QDBusConnection(QStringLiteral("vz-never-connected")), dialogs);
    Viewer viewer{true, {}};
    desktop.openFolder = viewer.Opener();
    EXPECT_TRUE(desktop.ShowItem("/tmp/a b/x"));
    EXPECT_EQ(viewer.opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b/"))});
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});

    viewer.works = false;
    dialogs.AnswerBox(IDOK);
    EXPECT_TRUE(desktop.ShowItem("/tmp/x"));
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderNotShownMessage("/tmp/x"), "Open Folder", 0x2030)}));
}

// Open Folder when the file manager does not answer and the desktop's opener
// fails: the opener's exit status is watched, so a failing xdg-open ends in the
// box, never in silence; a working one is handed the folder's address.
TEST(QtDesktopTest, FolderOpenerFailingLeadsToTheBox)
{
    const struct {
        const char* what;
        // Each case sets the exit status the opener is made with. Status 0 succeeds. Both nonzero
        // statuses, and having no opener at all, must end in the box.
        int exitStatus;   // < 0: no xdg-open at all
        bool box;
    } cases[] = {
        {"the opener opens it", 0, false},
        {"no method available", 3, true},
        {"the opener fails otherwise", 1, true},
        {"no opener at all", -1, true},
    };
    // The path holds a space, '%' and '#'. The opener must be given the encoded folder address,
    // followed by a newline.
    const std::string path = "/tmp/my files/100% #1.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOpener opener(c.exitStatus);
        ScriptedDialogs dialogs;
        if (c.box)
            dialogs.AnswerBox(IDOK);
        {
            // The desktop lives only in this block, so it is destroyed after the pumping and
            // before the opener's calls and the boxes are read.
            QtDesktop desktop(QDBusConnection(QStringLiteral("vz-no-bus")), dialogs);
            EXPECT_TRUE(desktop.ShowItem(path));
            if (c.box) {
                EXPECT_TRUE(PumpUntil([&] { return !dialogs.Asked().empty(); }));
            } else {
                // The opener has ended once it has written; its end is then served.
                EXPECT_TRUE(PumpUntil([&] { return !opener.Calls().empty(); }));
                // After the opener has written, events are served for another 300 ms so its exit
                // is handled and a wrongly shown box would have time to appear.
                QDeadlineTimer served(300);
                while (!served.hasExpired())
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        }
        // With no opener present nothing is recorded, so the address is checked only when one
        // exists.
        if (c.exitStatus >= 0)
            EXPECT_EQ(opener.Calls(), "file:///tmp/my%20files/\n");
        if (c.box)
            EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderNotShownMessage(path), "Open Folder",
                                                                  MB_OK | MB_ICONWARNING | MB_TASKMODAL)}));
        else
            EXPECT_TRUE(dialogs.Asked().empty());
    }
}

} // namespace
} // namespace vz::test

#include "DialogsTest.moc"
