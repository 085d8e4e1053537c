// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user drives it: entries added, Start clicked,
// the questions answered, the files gone from the disk.

#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include <QClipboard>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QProgressBar>
#include <QTimer>

#include "AppFixture.h"
#include "support/TestHelpers.h"
#include "platform/Files.h"
#include "platform/QtDialogs.h"
#include "wipelist/TListView.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {


class MainWindowTest : public AppTest {};

TEST_F(MainWindowTest, StartWipesEveryListedFileAndReportsIt)
{
    TempDir dir;
    const std::string a = dir.WriteFile("a.txt", "secret one");
    const std::string b = dir.WriteFile("b b.txt", std::string(100000, 'x'));
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();

    dialogs.AnswerOpenFiles({a, b});
    w.form1->SpeedButton5->click();
    ASSERT_EQ(w.form1->List().Count(), 2);
    EXPECT_EQ(w.form1->List().Status(0), "File");

    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();

    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(FileExists(b));
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
    EXPECT_EQ(w.form1->List().Status(1), "Deleted");
    EXPECT_EQ(w.form1->StatusText(), "2 files were wiped.");
    EXPECT_FALSE(w.form1->Engine().Wiping);
    EXPECT_EQ(w.form1->ProgressBar1->value(), 0);
    EXPECT_EQ(w.form1->SpeedButton1->toolTip(), "Start wipe");
    EXPECT_FALSE(w.form1->AutoHint());
    const auto wipetimes = Stored("Wipetimes");
    ASSERT_TRUE(wipetimes.has_value());
    EXPECT_EQ(*wipetimes, DwordValue(3));
    // Nothing but the two files went: the folder is still there and empty.
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_TRUE(Names(dir.Path()).empty());
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{
                  {"OpenFiles", "", "", 0},
                  Box("You will wipe files and can not be recovered, continue?", "Confirmation", 0x2121)}));
}

// A listed name of a file that has another name goes, the file does not: the
// row still says "Deleted", as its name is gone, and its tooltip says why the
// content stays. The next run's status leaves no old note behind.
TEST_F(MainWindowTest, LinkedFileTellsInTheRowsTooltipWhatItLeft)
{
    TempDir dir;
    const std::string listed = dir.WriteFile("listed", "kept by its other name");
    const std::string other = dir / "other";
    ASSERT_EQ(::link(listed.c_str(), other.c_str()), 0);
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->List().AddClassifiedEntry(listed);

    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();

    EXPECT_FALSE(FileExists(listed));
    EXPECT_EQ(ReadFileBytes(other), "kept by its other name");
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
    EXPECT_EQ(w.form1->StatusText(), "0 files were wiped.");
    const WipeListEntry* row = w.form1->List().ListView1()->Entry(0);
    const std::string note = listed +
                             ": linked: the file has 1 other name, which keeps it; only this name was removed, nothing "
                             "was overwritten";
    EXPECT_EQ(row->data(1, Qt::ToolTipRole).toString().toStdString(), note);
    EXPECT_EQ(row->data(0, Qt::ToolTipRole).toString().toStdString(), listed + "\n" + note);

    // The next run of the same row has nothing to tell.
    ASSERT_TRUE(dir.WriteFile("listed", "a file of its own") == listed);
    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
    EXPECT_FALSE(row->data(1, Qt::ToolTipRole).isValid());
    EXPECT_EQ(row->data(0, Qt::ToolTipRole).toString().toStdString(), listed);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box("You will wipe files and can not be recovered, continue?",
                                                          "Confirmation", 0x2121),
                                                      Box("You will wipe files and can not be recovered, continue?",
                                                          "Confirmation", 0x2121)}));
}

// The status bar's second panel at chosen points of a run: empty before and
// after, the pass and the share of a large file, the files done of a folder.
TEST_F(MainWindowTest, SecondStatusPanelTellsHowFarTheEntryHasCome)
{
    TempDir dir;
    const std::string big = dir.WriteFile("big", std::string(24 << 20, '\0'));
    const std::string folder = dir.MakeDir("folder");
    for (const char* name : {"x", "y", "z"})
        dir.WriteFile(std::string("folder/") + name, "small");
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->List().AddClassifiedEntry(big);
    w.form1->List().AddClassifiedEntry(folder);
    w.form1->Edit2->setText("2");
    w.form1->EngineShredder().SetPumpInterval(std::chrono::nanoseconds(0));
    w.form1->EngineShredder().SetProgressInterval(std::chrono::nanoseconds(0));
    EXPECT_EQ(w.form1->StatusPanel1->text(), "");

    // Every text the panel shows, with the entry it was shown for.
    std::vector<std::pair<std::string, std::string>> seen;
    std::atomic<int> ticks = 0;
    std::atomic<bool> twoOfThreeShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string text = w.form1->StatusPanel1->text().toStdString();
        // "Wiping <path>": the folder's files are shown under the folder's path.
        const std::string entry = w.form1->StatusText().find(folder) != std::string::npos ? folder : big;
        if (seen.empty() || seen.back().second != text)
            seen.emplace_back(entry, text);
        if (text.rfind("2 of 3 files", 0) == 0)
            twoOfThreeShown = true;
        ++ticks;
    });
    // The points: each pass waits once it holds the file until the window has been
    // served twice, so the panel has told of it; the folder's last file waits
    // at its second pass until the other two are counted as done.
    const std::string lastInFolder = Names(folder).back();
    w.form1->EngineShredder().SetStepHook([&](const vz::StepEvent& event) {
        if (event.step != vz::ShredStep::PassOpened)
            return;
        const int from = ticks;
        EXPECT_TRUE(WaitFor([&] { return ticks >= from + 2; }));
        if (event.name == lastInFolder && event.pass == 2)
            EXPECT_TRUE(WaitFor([&] { return twoOfThreeShown.load(); }));
    });
    watch.start(0);
    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();
    watch.stop();

    // After the run the panel sums it, until the list changes.
    EXPECT_EQ(w.form1->StatusPanel1->text().toStdString(), w.form1->LastRunReport().Tally().Brief());
    EXPECT_EQ(w.form1->StatusPanel1->toolTip().toStdString(), w.form1->LastRunReport().Tally().Sentence());
    EXPECT_EQ(w.form1->StatusText(), "4 files were wiped.");
    const std::string dot = " \u00B7 ";
    auto shown = [&](const std::string& entry, const std::string& prefix) {
        return std::any_of(seen.begin(), seen.end(), [&](const auto& s) {
            return s.first == entry && s.second.compare(0, prefix.size(), prefix) == 0;
        });
    };
    const struct {
        std::string entry, prefix;
    } points[] = {
        {big, "Pass 1 of 2" + dot + "0 %"},
        {big, "Pass 2 of 2" + dot},
        {folder, "0 of 3 files"},
        {folder, "2 of 3 files" + dot},
    };
    for (const auto& point : points)
        EXPECT_TRUE(shown(point.entry, point.prefix)) << point.entry << ": " << point.prefix << "\n" << [&] {
            std::string all;
            for (const auto& [entry, text] : seen)
                all += entry + ": " + text + "\n";
            return all;
        }();
    // Each entry speaks of itself: a file of its passes, a folder of its own
    // files and bytes, never of the pass of one file in flight.
    for (const auto& [entry, text] : seen)
        EXPECT_EQ(text.find(entry == big ? "files" : "Pass"), std::string::npos) << text;
}

TEST_F(MainWindowTest, StartButtonDuringARunAsksAndStops)
{
    TempDir dir;
    const std::string a = dir.WriteFile("a", std::string(4096, 'a'));
    const std::string b = dir.WriteFile("b", std::string(4096, 'b'));
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->List().AddClassifiedEntry(a);
    w.form1->List().AddClassifiedEntry(b);
    w.form1->EngineShredder().SetPumpInterval(std::chrono::nanoseconds(0));

    dialogs.AnswerBox(IDOK);   // the confirmation
    dialogs.AnswerBox(IDYES);  // "Do you want to stop?"
    // A click that the run's own event pumping dispatches.
    QTimer::singleShot(0, w.form1.get(), [&] {
        EXPECT_TRUE(w.form1->Engine().Wiping);
        EXPECT_EQ(w.form1->SpeedButton1->toolTip(), "Stop wipe");
        EXPECT_FALSE(w.form1->FormCloseQuery());
        w.form1->SpeedButton1->click();
    });
    w.form1->SpeedButton1->click();

    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(FileExists(b));
    EXPECT_EQ(w.form1->List().Status(0), "Stopped");
    EXPECT_EQ(w.form1->List().Status(1), "File");
    EXPECT_EQ(w.form1->StatusText(), "0 files were wiped. Stopped by user.");
    EXPECT_EQ(w.form1->SpeedButton1->toolTip(), "Start wipe");
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{
                  Box("You will wipe files and can not be recovered, continue?", "Confirmation", 0x2121),
                  Box("Do you want to stop?", "Stop Confirmation", 0x2024)}));
}

// Bytes this process has sent towards storage so far (the kernel's own count).
std::uint64_t ProcessWriteBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:")
            return value;
    }
    ADD_FAILURE() << "no write_bytes in /proc/self/io";
    return 0;
}

// The Stop question asked while a large file is being written, answered
// No (the run goes on) or Yes (it stops as before).
class StopQuestionHoldsTheRun : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopQuestionHoldsTheRun, NothingIsWrittenWhileItIsOpen)
{
    const int answer = GetParam();
    TempDir dir;
    const std::string folder = dir.MakeDir("folder");
    const std::string big = dir.WriteFile("folder/big", std::string(64 << 20, 'b'));
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->List().AddClassifiedEntry(folder);
    w.form1->Edit2->setText("2");
    w.form1->EngineShredder().SetPumpInterval(std::chrono::nanoseconds(0));

    // Chunks written so far; each takes a while, so the question comes long
    // before the file is done.
    constexpr int kChunks = 2 * 64 / 4;
    std::atomic<int> chunks = 0;
    w.form1->EngineShredder().SetStepHook([&](const vz::StepEvent& event) {
        if (event.step != vz::ShredStep::ChunkWritten)
            return;
        ++chunks;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    struct Sample {
        int chunks;
        std::uint64_t bytes;
        bool operator==(const Sample&) const = default;
    };
    const auto sample = [&] { return Sample{chunks.load(), ProcessWriteBytes()}; };
    std::optional<Sample> atOpen, afterHold;
    // The box is open as long as this runs: the window is served meanwhile,
    // as a real box serves it.
    const auto holdTheBox = [&] {
        // Files that were in the middle of a write finish it first.
        Sample last = sample();
        for (int i = 0; i < 50; ++i) {
            WaitForEvents([] { return false; }, 100);
            const Sample now = sample();
            if (now == last)
                break;
            last = now;
        }
        atOpen = last;
        WaitForEvents([] { return false; }, 1000);
        afterHold = sample();
    };
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || chunks == 0)
            return;
        clicked = true;
        dialogs.OnNextBox(holdTheBox);
        w.form1->SpeedButton1->click();
    });
    watch.start(0);
    dialogs.AnswerBox(IDOK);    // the confirmation
    dialogs.AnswerBox(answer);  // "Do you want to stop?"
    if (answer == IDYES)
        dialogs.AnswerBox(IDOK);  // the folder kept
    w.form1->SpeedButton1->click();
    watch.stop();

    ASSERT_TRUE(atOpen && afterHold);
    EXPECT_LT(atOpen->chunks, kChunks) << "the question came after the file was written";
    EXPECT_EQ(afterHold->chunks, atOpen->chunks);
    EXPECT_EQ(afterHold->bytes, atOpen->bytes);
    const std::vector<AskedBox>& asked = dialogs.Asked();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0], Box("You will wipe files and can not be recovered, continue?", "Confirmation", 0x2121));
    EXPECT_EQ(asked[1], Box("Do you want to stop?", "Stop Confirmation", 0x2024));
    if (answer == IDNO) {
        // Let go, the file was written to its end and removed.
        EXPECT_EQ(asked.size(), 2u);
        EXPECT_EQ(chunks, kChunks);
        EXPECT_FALSE(DirectoryExists(folder));
        EXPECT_EQ(w.form1->List().Status(0), "Deleted");
        EXPECT_EQ(w.form1->StatusText(), "1 files were wiped.");
        return;
    }
    // Stopped where it was held: kept under its name, and the folder's box
    // says which file was stopped how far.
    EXPECT_EQ(chunks, atOpen->chunks);
    EXPECT_TRUE(FileExists(big));
    EXPECT_EQ(w.form1->List().Status(0), "Stopped");
    EXPECT_EQ(w.form1->StatusText(), "0 files were wiped. Stopped by user.");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].text, folder + " is using or cannot be removed.");
    EXPECT_EQ(asked[2].caption, "Information");
    EXPECT_EQ(asked[2].flags, 0x2040u);
    EXPECT_THAT(asked[2].details,
                ::testing::MatchesRegex(".+\n\nStopped part way inside it:\nbig: stopped after pass [12] of 2, at "
                                        "[0-9]+ %: partly overwritten, kept under its name"));
}

INSTANTIATE_TEST_SUITE_P(, StopQuestionHoldsTheRun, ::testing::Values(IDNO, IDYES),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == IDNO ? std::string("No") : std::string("Yes");
                         });

// The bar while the last entry of a run runs (entries: how many the run has).
class ProgressBarDuringTheLastEntry : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgressBarDuringTheLastEntry, ShowsItsBytesDone)
{
    const int entries = GetParam();
    TempDir dir;
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    for (int i = 1; i < entries; ++i)
        w.form1->List().AddClassifiedEntry(dir.WriteFile("small" + std::to_string(i), "small"));
    const std::string last = dir.WriteFile("last", std::string(32 << 20, 'l'));
    w.form1->List().AddClassifiedEntry(last);
    w.form1->Edit2->setText("1");
    w.form1->EngineShredder().SetPumpInterval(std::chrono::nanoseconds(0));
    w.form1->EngineShredder().SetProgressInterval(std::chrono::nanoseconds(0));
    // Each chunk of the last file waits until the window has been served.
    std::atomic<int> ticks = 0;
    w.form1->EngineShredder().SetStepHook([&](const vz::StepEvent& event) {
        if (event.step != vz::ShredStep::ChunkWritten)
            return;
        const int from = ticks;
        EXPECT_TRUE(WaitFor([&] { return ticks >= from + 2; }));
    });
    QProgressBar& bar = *w.form1->ProgressBar1;
    std::vector<double> shown;  // the bar's share while the last entry runs
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.form1->StatusText() == "Wiping " + last && bar.maximum() > 0)
            shown.push_back(static_cast<double>(bar.value()) / bar.maximum());
        ++ticks;
    });
    watch.start(0);
    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();
    watch.stop();

    EXPECT_FALSE(FileExists(last));
    ASSERT_FALSE(shown.empty());
    const double before = static_cast<double>(entries - 1) / entries;
    EXPECT_GE(shown.front(), before);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Its bytes fill the last step of the bar.
    EXPECT_GE(shown.back(), before + 0.5 / entries);
    EXPECT_LE(shown.back(), 1.0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box("You will wipe files and can not be recovered, continue?",
                                                         "Confirmation", 0x2121)});
}

INSTANTIATE_TEST_SUITE_P(, ProgressBarDuringTheLastEntry, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OnlyEntry") : std::string("LastOfTwo");
                         });

TEST_F(MainWindowTest, CoverTimesFieldChecksWhatIsTyped)
{
    Windows w(dialogs, desktop, errors);
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);
    w.form1->Edit2->setText("5");
    w.form1->Edit2->setText("abc");
    EXPECT_EQ(w.form1->Edit2->text(), "5");
    w.form1->Edit2->setText("150");
    EXPECT_EQ(w.form1->Edit2->text(), "100");
    EXPECT_EQ(w.form1->UpDown1->Position(), 100);
    w.form1->Edit2->setText("-3");
    EXPECT_EQ(w.form1->Edit2->text(), "1");
    // The arrows step without wrapping around.
    w.form1->UpDown1->DownButton()->click();
    w.form1->UpDown1->DownButton()->click();
    EXPECT_EQ(w.form1->Edit2->text(), "0");
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box("Please input a number!", "Error", 0x2030),
                                                      Box("Should not more than 100.", "Information", 0x2030)}));
}

// What the user does to the real field: keys pressed into it, or text pasted
// over its selection.
void PressKeys(QLineEdit* field, const std::string& keys)
{
    for (const char c : keys) {
        const int key = c == ' ' ? Qt::Key_Space : c == '-' ? Qt::Key_Minus : c == '\t' ? Qt::Key_Tab : c;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(field, &release);
    }
}

void PasteOverAll(QLineEdit* field, const std::string& text)
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    field->selectAll();
    field->paste();
}

struct FieldInput {
    const char* name;
    bool paste;        // pasted over the whole text; else typed over it
    std::string text;
};

class CoverTimesFieldInput : public MainWindowTest, public ::testing::WithParamInterface<FieldInput> {};

// A text with blanks around what is no number is trimmed by the field's check,
// fails, and is undone. The undo brings back what the user had before: were it
// the untrimmed text, the check would run on it again, and again, with a new
// box each time, for as long as the program lives.
TEST_P(CoverTimesFieldInput, NotANumberGivesOneBoxAndTheUsersTextBack)
{
    const FieldInput& input = GetParam();
    Windows w(dialogs, desktop, errors);
    QLineEdit* field = w.form1->Edit2;
    field->selectAll();
    PressKeys(field, "7");
    ASSERT_EQ(field->text(), "7");

    dialogs.AnswerBox(IDOK);
    field->selectAll();
    if (input.paste)
        PasteOverAll(field, input.text);
    else
        PressKeys(field, input.text);

    EXPECT_EQ(field->text(), "7");
    EXPECT_EQ(w.form1->UpDown1->Position(), 7);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box("Please input a number!", "Error", 0x2030)});

    // The field is still the user's: the next edit is checked as always.
    PressKeys(field, "5");
    EXPECT_EQ(field->text(), "75");
    EXPECT_EQ(w.form1->UpDown1->Position(), 75);
}

INSTANTIATE_TEST_SUITE_P(, CoverTimesFieldInput,
                         ::testing::Values(FieldInput{"PastedBlankAbc", true, " abc"},
                                           FieldInput{"PastedDashBlank", true, "- "},
                                           FieldInput{"PastedTab", true, "\t"},
                                           FieldInput{"PastedBlankDashBlank", true, " - "},
                                           FieldInput{"SpaceOverTheSelection", false, " "},
                                           FieldInput{"DashThenBlankTyped", false, "- "}),
                         [](const ::testing::TestParamInfo<FieldInput>& info) { return info.param.name; });

// The same during a run, whose pumping dispatches the paste: one box, and the
// run goes on with the user's cover times.
TEST_F(MainWindowTest, NotANumberPastedDuringARunGivesOneBox)
{
    TempDir dir;
    const std::string a = dir.WriteFile("a", std::string(4096, 'a'));
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->List().AddClassifiedEntry(a);
    w.form1->EngineShredder().SetPumpInterval(std::chrono::nanoseconds(0));

    dialogs.AnswerBox(IDOK);  // the confirmation
    dialogs.AnswerBox(IDOK);  // "Please input a number!"
    QTimer::singleShot(0, w.form1.get(), [&] {
        EXPECT_TRUE(w.form1->Engine().Wiping);
        PasteOverAll(w.form1->Edit2, " abc");
    });
    w.form1->SpeedButton1->click();

    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(w.form1->Edit2->text(), "3");
    EXPECT_EQ(w.form1->StatusText(), "1 files were wiped.");
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{
                  Box("You will wipe files and can not be recovered, continue?", "Confirmation", 0x2121),
                  Box("Please input a number!", "Error", 0x2030)}));
}

TEST_F(MainWindowTest, StatusBarFollowsHintsUntilTheFirstRun)
{
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    EXPECT_EQ(w.form1->StatusText(), "Add files or folders and then wipe them together");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(w.form1->SpeedButton6, &enter);
    EXPECT_EQ(w.form1->StatusText(), "Add folder to wipe");

    TempDir dir;
    w.form1->List().AddClassifiedEntry(dir.WriteFile("f", "x"));
    w.form2->CheckBox1->setChecked(false);  // no confirmation asked
    w.form1->SpeedButton1->click();
    EXPECT_EQ(w.form1->StatusText(), "1 files were wiped.");
    QApplication::sendEvent(w.form1->SpeedButton6, &enter);
    EXPECT_EQ(w.form1->StatusText(), "1 files were wiped.");
    EXPECT_TRUE(dialogs.Asked().empty());
}

// After a run the status bar sums it; paths that come afterwards, from a
// second start or added, make it tell what the list holds now.
TEST_F(MainWindowTest, StatusTextFollowsTheListAfterARun)
{
    TempDir dir;
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->List().AddClassifiedEntry(dir.WriteFile("f", "x"));
    EXPECT_EQ(w.form1->StatusText(), "Add files or folders and then wipe them together");
    w.form2->CheckBox1->setChecked(false);  // no confirmation asked
    w.form1->SpeedButton1->click();
    EXPECT_EQ(w.form1->StatusText(), "1 files were wiped.");

    w.form1->AddHandedPaths({dir.WriteFile("g", "x"), dir.WriteFile("h", "x")});
    EXPECT_EQ(w.form1->StatusText(), "3 entries in the list");
    w.form1->List().Clear1Click();
    EXPECT_EQ(w.form1->StatusText(), "Add files or folders and then wipe them together");
    w.form1->List().AddClassifiedEntry(dir.WriteFile("i", "x"));
    EXPECT_EQ(w.form1->StatusText(), "1 entry in the list");
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(MainWindowTest, ControlsStartAsDesigned)
{
    Windows w(dialogs, desktop, errors);
    const std::vector<std::pair<QToolButton*, QString>> buttons = {
        {w.form1->SpeedButton5, "Add files to wipe"}, {w.form1->SpeedButton6, "Add folder to wipe"},
        {w.form1->SpeedButton1, "Start wipe"},        {w.form1->SpeedButton2, "Remove from list"},
        {w.form1->SpeedButton3, "Settings"},          {w.form1->SpeedButton4, "Help"},
        {w.form1->SpeedButton8, "Exit"}};
    int previousLeft = -1;
    for (const auto& [button, hint] : buttons) {
        EXPECT_EQ(button->toolTip(), hint);
        EXPECT_EQ(button->accessibleName(), hint);
        EXPECT_GT(button->x(), previousLeft) << hint.toStdString();
        previousLeft = button->x();
        EXPECT_EQ(button->isEnabled(), button != w.form1->SpeedButton2) << hint.toStdString();
    }
    EXPECT_EQ(w.form1->windowTitle(), "Vevi Zarivoz");
    EXPECT_EQ(w.form1->Label1->text(), "Cover Times:");
    EXPECT_EQ(w.form1->Edit2->text(), "3");
    EXPECT_EQ(w.form1->UpDown1->Min(), 0);
    EXPECT_EQ(w.form1->UpDown1->Max(), 100);
    EXPECT_EQ(w.form1->ProgressBar1->maximum(), 100);
    EXPECT_TRUE(w.form1->Image1->isHidden());
    EXPECT_TRUE(w.form1->Image2->isHidden());
    EXPECT_EQ(w.form1->Timer1->interval(), 100);
    QStringList items;
    for (QAction* action : w.form1->PopupMenu1->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{"Stop", "Remove", "Clear", "Sort", "-", "Save as default list",
                                  "Load default list", "Open Folder", "-", "Add free space of a drive...",
                                  "Add trash", "Save run report..."}));
}

TEST_F(MainWindowTest, ContextMenuItemsAreEnabledAfreshEachTimeItOpens)
{
    Windows w(dialogs, desktop, errors);
    w.form1->show();
    QMenu* menu = w.form1->PopupMenu1;
    auto enabledItems = [&] {
        emit w.form1->ListView1->customContextMenuRequested(QPoint(1, 1));
        QStringList items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isEnabled())
                items << action->text();
        menu->close();
        return items;
    };

    EXPECT_EQ(enabledItems(), (QStringList{"Load default list", "Add free space of a drive...", "Add trash"}));

    w.form1->List().AddClassifiedEntry("/a");
    w.form1->List().AddClassifiedEntry("/b");
    EXPECT_EQ(enabledItems(), (QStringList{"Clear", "Sort", "Save as default list", "Load default list",
                                           "Add free space of a drive...", "Add trash"}));

    w.form1->ListView1->topLevelItem(1)->setSelected(true);
    w.form1->Engine().Wiping = true;
    EXPECT_EQ(enabledItems(), (QStringList{"Stop", "Remove", "Clear", "Sort", "Save as default list",
                                           "Load default list", "Open Folder"}));
    w.form1->Engine().Wiping = false;
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(MainWindowTest, HelpOpensTheLocalPageOrSaysWhereItWasLookedFor)
{
    TempDir install;
    Store("Installdir", TextValue(install.Path()));
    dialogs.AnswerBox(IDOK);
    {
        Windows w(dialogs, desktop, errors);
        w.form1->SpeedButton4->click();
        install.WriteFile("help.html", "<html></html>");
        w.form1->SpeedButton4->click();
        EXPECT_EQ(w.form1->HelpViewer(), nullptr) << "the desktop opened it";
    }
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{install.Path() + "/help.html"});
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box("The help page \"" + install.Path() +
                                                              "/help.html\" was not found. It belongs in the "
                                                              "program folder, beside the program.",
                                                          "Help", 0x2030)}));
}

TEST_F(MainWindowTest, ExitAndCloseAreRefusedDuringARun)
{
    Windows w(dialogs, desktop, errors);
    w.form1->show();
    w.form1->Engine().Wiping = true;
    w.form1->SpeedButton8->click();
    EXPECT_TRUE(w.form1->isVisible());
    EXPECT_FALSE(w.form1->close());
    EXPECT_FALSE(Stored("Maximize").has_value());
    w.form1->Engine().Wiping = false;
    EXPECT_TRUE(w.form1->close());
}

TEST_F(MainWindowTest, FailureBoxCarriesItsReasonAsDetailsAndTheSameLineGoesToStandardError)
{
    TempDir dir;
    const std::string path = dir.WriteFile("report\nfinal.txt", "x");  // a name may hold a line break
    const std::string reason = "cannot open: the file is open in another program. It is in use by sleep (process 42); "
                               "close it there, or end that program, and try again.";
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    dialogs.AnswerBox(IDOK);

    ::testing::internal::CaptureStderr();
    w.form1->Host().Failed({path, false, FailedStep::InUse, 0, reason, {}});
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{DetailedBox(path + "  is using or cannot be removed.",
                                                                  "Information", 0x2040, reason)});
    EXPECT_EQ(printed, "Vevizarivoz: " + dir.Path() + "/report final.txt: " + reason + "\n");
}

// The failure box as the user meets it: its details, opened, read as lines.
TEST_F(MainWindowTest, FailureBoxDetailsShowTheirLinesAsLines)
{
    QtDialogs real;
    Windows w(real, desktop, errors);
    const std::string reason = "cannot remove the folder: Directory not empty.";
    const std::string folder = "/tmp/vz-folder";
    QString title, text, details;
    QTimer find;
    QObject::connect(&find, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        find.stop();
        // "Show Details...": the one button that is not the box's own OK.
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click();
        }
        title = box->windowTitle();
        text = box->text();
        if (auto* shown = box->findChild<QTextEdit*>())
            details = shown->toPlainText();
        box->button(QMessageBox::Ok)->click();
    });
    find.start(5);
    ::testing::internal::CaptureStderr();
    w.form1->Host().Failed({folder, true, FailedStep::Delete, ENOTEMPTY, reason, {"big: stopped after pass 1 of 2"}});
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(title, "Information");
    EXPECT_EQ(text.toStdString(), folder + " is using or cannot be removed.");
    EXPECT_EQ(details.toStdString(), reason + "\n\nStopped part way inside it:\nbig: stopped after pass 1 of 2");
}

AskedBox ConfirmationBox()
{
    return Box("You will wipe files and can not be recovered, continue?", "Confirmation", 0x2121);
}

TEST_F(MainWindowTest, StorageWarningOnTheWindowStoresDoNotShowAgain)
{
    TempDir dir;
    TempDir sysfs;
    sysfs.WriteFile("dev/block/259:0/queue/rotational", "0\n");
    const std::string file = dir.WriteFile("on-flash.txt", "secret");
    Windows w(dialogs, desktop, errors, file);
    w.form1->SetStorageInfo(StorageInfo(sysfs.Path(), [](int) {
        return std::optional<StorageFacts>(StorageFacts{0xEF53, ::makedev(259, 0), "rw"});
    }));
    w.FinishStartup();
    ASSERT_EQ(w.form1->List().Count(), 1);
    dialogs.AnswerBox(IDOK);            // "You will wipe files ..."
    dialogs.AnswerBox(IDCANCEL, true);  // the warning: cancelled, not to be shown again

    w.form1->SpeedButton1->click();

    ASSERT_EQ(dialogs.Asked().size(), 2u);
    EXPECT_EQ(dialogs.Asked()[0], ConfirmationBox());
    EXPECT_EQ(dialogs.Asked()[1].caption, "Information");
    EXPECT_EQ(dialogs.Asked()[1].flags, 0x2041u);
    EXPECT_EQ(dialogs.Asked()[1].checkBox, "Do not show this again");
    EXPECT_THAT(dialogs.Asked()[1].text, ::testing::HasSubstr(file + "\n    Its drive reports that it does not spin"));
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(w.form1->List().Status(0), "File");
    EXPECT_EQ(Stored("Storagewarning"), std::optional<RegValue>(DwordValue(0)));

    // The next run asks only the usual confirmation.
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{ConfirmationBox()});
    EXPECT_EQ(w.form1->List().Status(0), "Deleted");
}

} // namespace
} // namespace vz::test
