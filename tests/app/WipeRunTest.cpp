// SPDX-License-Identifier: GPL-3.0-or-later
// The wipe run against real files, a real shredder and the real settings
// store file; the window around it is a fake that behaves like the real
// controls (the cover-times field fires its change handler on every new
// text, the bar keeps its position within 0 and its maximum).

#include "app/WipeRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "app/RunBoxes.h"
#include "engine/run/EngineState.h"
#include "engine/run/Shredder.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "platform/StorageInfo.h"
#include "support/LoopMount.h"
#include "support/ScratchMount.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kTitle = "Vevizarivoz";
constexpr const char* kIdleStatus = "Add files or folders and then wipe them together";

AskedBox ConfirmBox() { return Box("You will wipe files and can not be recovered, continue?", "Confirmation", 0x2121); }
AskedBox ZeroBox() { return Box("Cover times is 0, files can be recovered, continue?", "Confirmation", 0x2121); }
AskedBox StopBox() { return Box("Do you want to stop?", "Stop Confirmation", 0x2024); }
AskedBox EmptyListBox() { return Box("You have not add files or folder.", "Information", 0x2040); }
AskedBox TooManyBox() { return Box("Should not more than 100.", "Information", 0x2030); }
AskedBox NotANumberBox() { return Box("Please input a number!", "Error", 0x2030); }
AskedBox CannotRemoveBox(const std::string& path)
{
    return Box(path + "  is using or cannot be removed.", "Information", 0x2040);
}

// The generator state after `draws` more bytes: one step per byte.
std::uint64_t Advanced(std::uint64_t state, std::uint64_t draws)
{
    while (draws-- > 0)
        state = state * ByteGenerator::kMultiplier + 1;
    return state;
}

// The main window as the run and the shredder see it.
class FakeWindow : public WipeRunView, public EngineHost {
public:
    explicit FakeWindow(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

    WipeRun* run = nullptr;
    EngineState* state = nullptr;

    struct Row {
        std::string caption;
        std::string status;
    };
    std::vector<Row> rows;
    bool confirmation = true;

    // Edit2 with UpDown1. The spin control takes its position from every
    // number in range that the field shows.
    std::string text = "3";
    int position = 3;
    std::vector<int> positionsSet;  // by the program, not through the field
    int focused = 0;

    int progressMax = 100;
    int progressPosition = 0;
    std::vector<int> progressLog;  // every position the bar takes

    std::string status = kIdleStatus;
    std::vector<std::string> statusLog;
    bool autoHint = true;
    std::vector<bool> buttonLog;  // true: stop picture and "Stop wipe"

    // What the window looked like at every pump.
    struct Pump {
        std::string status;
        int progress = 0;
        bool wiping = false;
        bool running = false;
    };
    std::vector<Pump> pumps;

    // Handlers that run inside a pump, each once, at the first pump while the
    // status bar shows the given text (the shredder names the file it works on).
    struct PumpAction {
        std::string whileStatus;
        std::function<void()> action;
        bool done = false;
    };
    std::vector<PumpAction> pumpActions;

    // Faults of the window, to break a run off in the middle.
    std::function<void(int row)> onSetEntryStatus;
    std::function<void()> onStepProgress;

    // Error boxes are shown the way the application's report shows them; this
    // is how the window looked when one came.
    std::vector<Pump> atError;

    // The user types text into the field: the old text can be undone.
    void Type(const std::string& typed)
    {
        undoText_ = text;
        canUndo_ = true;
        ChangeText(typed);
    }

    // The field shows text without anyone having typed it (as after start-up).
    void ShowQuietly(const std::string& shown)
    {
        text = shown;
        canUndo_ = false;
        FollowText();
    }

    // WipeRunView
    int EntryCount() override { return static_cast<int>(rows.size()); }
    std::string EntryCaption(int row) override { return rows.at(static_cast<std::size_t>(row)).caption; }
    void SetEntryStatus(int row, const std::string& newStatus) override
    {
        if (onSetEntryStatus)
            onSetEntryStatus(row);
        rows.at(static_cast<std::size_t>(row)).status = newStatus;
    }
    bool ConfirmationWanted() override { return confirmation; }
    std::string CoverTimesText() override { return text; }
    void SetCoverTimesText(const std::string& newText) override
    {
        if (newText == text)
            return;
        // A text set by the program empties the undo buffer, as in a line edit.
        canUndo_ = false;
        ChangeText(newText);
    }
    int CoverTimesPosition() override { return position; }
    void SetCoverTimesPosition(int newPosition) override
    {
        position = newPosition;
        positionsSet.push_back(newPosition);
    }
    void UndoCoverTimesEdit() override
    {
        if (!canUndo_)
            return;
        canUndo_ = false;
        ChangeText(undoText_);
    }
    void FocusCoverTimes() override { ++focused; }
    void SetProgressMax(int max) override { progressMax = max; }
    int ProgressMax() override { return progressMax; }
    int ProgressPosition() override { return progressPosition; }
    void SetProgressPosition(int newPosition) override
    {
        progressPosition = std::clamp(newPosition, 0, progressMax);
        progressLog.push_back(progressPosition);
    }
    void StepProgress(int delta) override
    {
        if (onStepProgress)
            onStepProgress();
        SetProgressPosition(progressPosition + delta);
    }
    void SetStatusText(const std::string& newText) override
    {
        status = newText;
        statusLog.push_back(newText);
    }
    void SetAutoHint(bool on) override { autoHint = on; }
    void ShowRunningButton(bool running) override { buttonLog.push_back(running); }
    void StoreCoverTimes(std::int32_t coverTimes) override
    {
        TRegistry registry;
        registry.OpenKey(kSettingsKeyFromRoot, true);
        registry.WriteInteger("Wipetimes", coverTimes);
    }
    int MessageBoxA(const std::string& boxText, const std::string& caption, unsigned flags) override
    {
        return dialogs_.MessageBoxA(boxText, caption, flags);
    }
    int MessageBoxWithCheckBox(const std::string& boxText, const std::string& caption, unsigned flags,
                               const std::string& checkText, bool& checked) override
    {
        return dialogs_.MessageBoxWithCheckBox(boxText, caption, flags, checkText, checked);
    }
    void ShowError(const std::string& message) override
    {
        atError.push_back(Snapshot());
        ErrorReport(dialogs_, kTitle).Show(message);
    }

    // EngineHost: said in the window's words
    void Working(const std::string& path) override { SetStatusText(WorkingStatusText(path)); }
    void WorkingOnFreeSpace(const std::string& folder) override
    {
        SetStatusText(FreeSpaceWorkingStatusText(folder));
    }
    void Failed(const ShredFailure& failure) override
    {
        const RunBox box = FailureBox(failure);
        MessageBoxA(box.text, box.caption, box.flags);
    }
    void ProcessMessages() override
    {
        pumps.push_back(Snapshot());
        for (PumpAction& pending : pumpActions) {
            if (!pending.done && pending.whileStatus == status) {
                pending.done = true;
                pending.action();
            }
        }
    }
    int CoverTimes() override { return position; }

private:
    Pump Snapshot() const
    {
        return Pump{status, progressPosition, state != nullptr && state->Wiping,
                    !buttonLog.empty() && buttonLog.back()};
    }

    void ChangeText(const std::string& newText)
    {
        const bool changed = newText != text;
        text = newText;
        FollowText();
        if (changed && run != nullptr)
            run->Edit2Change();
    }

    void FollowText()
    {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc() && next == end && value >= 0 && value <= 100)
            position = value;
    }

    ScriptedDialogs& dialogs_;
    std::string undoText_;
    bool canUndo_ = false;
};

class WipeRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.run = &run;
        window.state = &state;
        // Pump at every chance, so handlers can be run between any two steps.
        shredder.SetPumpInterval(0ns);
        // The drive under the temporary folder is whatever this machine has;
        // no test here depends on it but those that say where entries live.
        run.SetStorageInfo(StorageInfo("/nonexistent", [](int) { return std::optional<StorageFacts>(); }));
    }

    std::string AddFile(const std::string& name, const std::string& content)
    {
        const std::string path = dir.WriteFile(name, content);
        window.rows.push_back({path, "File"});
        return path;
    }

    void AddRow(const std::string& path, const std::string& kind) { window.rows.push_back({path, kind}); }

    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> out;
        for (const FakeWindow::Row& row : window.rows)
            out.push_back(row.status);
        return out;
    }

    void WhileShredding(const std::string& path, std::function<void()> action)
    {
        window.pumpActions.push_back({"Wiping " + path, std::move(action)});
    }

    std::optional<std::int32_t> StoredWipetimes()
    {
        TRegistry registry;
        registry.OpenKey(kSettingsKeyFromRoot, true);
        if (!registry.ValueExists("Wipetimes"))
            return std::nullopt;
        return registry.ReadInteger("Wipetimes");
    }

    // The state a run must leave alone when it does not begin.
    void PresetIdleState()
    {
        state.StopRequested = true;
        state.WipedCount = 42;
    }
    void ExpectIdleStateUntouched()
    {
        EXPECT_FALSE(state.Wiping);
        EXPECT_TRUE(state.StopRequested);
        EXPECT_EQ(state.WipedCount, 42);
        EXPECT_THAT(window.buttonLog, IsEmpty());
        EXPECT_TRUE(window.autoHint);
        EXPECT_EQ(window.status, kIdleStatus);
        EXPECT_EQ(window.progressPosition, 0);
        EXPECT_EQ(StoredWipetimes(), std::nullopt);
        EXPECT_EQ(generator.State(), ByteGenerator::kInitialState);
    }

    // The state every finished run leaves behind.
    void ExpectRunEnded()
    {
        EXPECT_FALSE(state.Wiping);
        EXPECT_THAT(window.buttonLog, ElementsAre(true, false));
        EXPECT_FALSE(window.autoHint);
        EXPECT_EQ(window.progressPosition, 0);
    }

    TempRegistry registry;
    TempDir dir;
    ScriptedDialogs dialogs;
    FakeWindow window{dialogs};
    EngineState state;
    ByteGenerator generator;
    Shredder shredder{window, state, generator};
    WipeRun run{window, state, shredder};
};

TEST_F(WipeRunTest, EmptyListOnlyTellsSoAndChangesNothing)
{
    PresetIdleState();
    dialogs.AnswerBox(IDOK);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{EmptyListBox()});
    ExpectIdleStateUntouched();
    EXPECT_EQ(window.progressLog, std::vector<int>{0});
    EXPECT_EQ(window.text, "3");
}

// The questions before a run, and what each answer leads to.
struct QuestionCase {
    const char* name;
    bool confirmation;
    const char* coverText;
    std::vector<int> answers;
    std::vector<AskedBox> asked;
    bool runs;
    int passes;               // when it runs
    const char* textAfter;
};

class WipeRunQuestions : public WipeRunTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(WipeRunQuestions, AsksExactlyTheseQuestionsThenRunsOrLeavesEverything)
{
    const QuestionCase& c = GetParam();
    PresetIdleState();
    window.confirmation = c.confirmation;
    window.ShowQuietly(c.coverText);
    const std::string first = AddFile("a.txt", std::string(100, 'a'));
    const std::string second = AddFile("sub/b.bin", std::string(37, 'b'));
    for (int answer : c.answers)
        dialogs.AnswerBox(answer);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), c.asked);
    EXPECT_EQ(window.text, c.textAfter);
    if (!c.runs) {
        ExpectIdleStateUntouched();
        EXPECT_THAT(Statuses(), ElementsAre("File", "File"));
        EXPECT_EQ(ReadFileBytes(first), std::string(100, 'a'));
        EXPECT_EQ(ReadFileBytes(second), std::string(37, 'b'));
        return;
    }
    ExpectRunEnded();
    EXPECT_FALSE(state.StopRequested);
    EXPECT_EQ(state.WipedCount, 2);
    EXPECT_THAT(Statuses(), ElementsAre("Deleted", "Deleted"));
    EXPECT_EQ(window.status, "2 files were wiped.");
    EXPECT_EQ(StoredWipetimes(), c.passes);
    // Every byte of every pass is one draw; with no pass nothing is written.
    EXPECT_EQ(generator.State(), Advanced(ByteGenerator::kInitialState, 137ull * c.passes));
    // Gone without a trace: no cover names left behind either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "/sub"));
    EXPECT_THAT(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.Path()), {}),
                ElementsAre(std::filesystem::path(dir.Path() + "/sub")));
}

INSTANTIATE_TEST_SUITE_P(
    , WipeRunQuestions,
    ::testing::Values(
        QuestionCase{"ConfirmedRuns", true, "3", {IDOK}, {ConfirmBox()}, true, 3, "3"},
        QuestionCase{"ConfirmationOffAsksNothing", false, "3", {}, {}, true, 3, "3"},
        QuestionCase{"CancelledChangesNothing", true, "3", {IDCANCEL}, {ConfirmBox()}, false, 0, "3"},
        // A cancelled run does not even tidy the field.
        QuestionCase{"CancelledBeforeNormalising", true, "007", {IDCANCEL}, {ConfirmBox()}, false, 0, "007"},
        QuestionCase{"ZeroAskedAfterConfirmation", true, "0", {IDOK, IDOK}, {ConfirmBox(), ZeroBox()}, true, 0,
                     "0"},
        QuestionCase{"ZeroAskedWithConfirmationOff", false, "0", {IDOK}, {ZeroBox()}, true, 0, "0"},
        QuestionCase{"ZeroCancelledKeepsNormalisedText", false, "00", {IDCANCEL}, {ZeroBox()}, false, 0, "0"},
        QuestionCase{"LeadingZerosGoAndSevenPasses", false, "007", {}, {}, true, 7, "7"}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// The cover-times text when a run starts.
struct NormaliseCase {
    const char* before;
    const char* after;
    int position;
    bool positionSet;  // by the normalisation, rather than taken from the field
};

void PrintTo(const NormaliseCase& c, std::ostream* os) { *os << '"' << c.before << "\" -> \"" << c.after << '"'; }

class WipeRunNormalise : public WipeRunTest, public ::testing::WithParamInterface<NormaliseCase> {};

TEST_P(WipeRunNormalise, StripsAtMostTwoLeadingZerosAndUsesTheNumber)
{
    const NormaliseCase& c = GetParam();
    window.confirmation = false;
    window.ShowQuietly(c.before);
    const std::string file = AddFile("f", std::string(64, 'x'));
    std::vector<AskedBox> expected;
    if (c.position == 0) {
        // Stop at the zero question: only the normalisation has happened.
        dialogs.AnswerBox(IDCANCEL);
        expected.push_back(ZeroBox());
    }

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), expected);
    EXPECT_EQ(window.text, c.after);
    EXPECT_EQ(window.position, c.position);
    EXPECT_EQ(window.positionsSet, c.positionSet ? std::vector<int>{c.position} : std::vector<int>{});
    if (c.position == 0) {
        EXPECT_EQ(ReadFileBytes(file), std::string(64, 'x'));
        EXPECT_FALSE(state.Wiping);
        return;
    }
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(generator.State(), Advanced(ByteGenerator::kInitialState, 64ull * c.position));
    EXPECT_EQ(StoredWipetimes(), c.position);
}

INSTANTIATE_TEST_SUITE_P(, WipeRunNormalise,
                         ::testing::Values(NormaliseCase{"0", "0", 0, true}, NormaliseCase{"00", "0", 0, true},
                                           NormaliseCase{"000", "0", 0, true}, NormaliseCase{"05", "5", 5, true},
                                           NormaliseCase{"010", "10", 10, true},
                                           NormaliseCase{"007", "7", 7, true},
                                           NormaliseCase{"0007", "07", 7, true},
                                           NormaliseCase{"12", "12", 12, false}));

TEST_F(WipeRunTest, UnconvertibleCoverTimesEndTheClickBeforeTheRun)
{
    // Not reachable by typing, since the field undoes such text at once; a
    // text shown some other way still must not start a run.
    PresetIdleState();
    window.ShowQuietly("0-");
    const std::string file = AddFile("keep", "data");
    dialogs.AnswerBox(IDOK);  // the confirmation
    dialogs.AnswerBox(IDOK);  // the field's own complaint about "-"

    try {
        run.SpeedButton1Click();
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "'-' is not a valid integer value");
    }

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{ConfirmBox(), NotANumberBox()}));
    ExpectIdleStateUntouched();
    EXPECT_EQ(ReadFileBytes(file), "data");
}

// Rows are stepped before they are handled; the last row runs with an empty bar.
class WipeRunProgress : public WipeRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(WipeRunProgress, BarShowsRowsBeforeTheLastAndIsEmptyAfter)
{
    const int rows = GetParam();
    window.confirmation = false;
    std::vector<std::string> shredding;
    for (int i = 0; i < rows; ++i)
        shredding.push_back("Wiping " + AddFile("f" + std::to_string(i), "content"));

    run.SpeedButton1Click();

    EXPECT_EQ(window.progressMax, rows);
    std::vector<int> expected;  // the bar while each row is handled
    for (int k = 1; k < rows; ++k)
        expected.push_back(k);
    expected.push_back(0);
    std::vector<int> seen;
    for (const std::string& text : shredding) {
        std::optional<int> first;
        for (const FakeWindow::Pump& pump : window.pumps) {
            if (pump.status != text)
                continue;
            EXPECT_TRUE(pump.wiping);
            EXPECT_TRUE(pump.running);
            if (!first)
                first = pump.progress;
            EXPECT_EQ(pump.progress, *first) << text;
        }
        ASSERT_TRUE(first.has_value()) << "no pump while " << text;
        seen.push_back(*first);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(window.progressPosition, 0);
    EXPECT_EQ(state.WipedCount, rows);
    if (rows == 1) {
        EXPECT_THAT(window.pumps, Each(::testing::Field(&FakeWindow::Pump::progress, 0)));
    }
}

INSTANTIATE_TEST_SUITE_P(, WipeRunProgress, ::testing::Values(1, 2, 4));

TEST_F(WipeRunTest, MixedListGetsOneOutcomePerRowAndGoesOnAfterAFailure)
{
    window.confirmation = false;
    const std::string vanished = AddFile("vanished", "v");
    ASSERT_EQ(::unlink(vanished.c_str()), 0);
    // A folder of five files at three levels: files are counted, folders not.
    dir.WriteFile("tree/one", "1");
    dir.WriteFile("tree/two", "22");
    dir.WriteFile("tree/a/three", "333");
    dir.WriteFile("tree/a/b/four", "4444");
    dir.WriteFile("tree/a/b/.five", "55555");
    AddRow(dir / "tree", "Folder");
    // Open elsewhere: the shredder cannot have it to itself.
    const std::string held = AddFile("held", "busy");
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string last = AddFile("last", "bye");
    dialogs.AnswerBox(IDOK);

    run.SpeedButton1Click();
    ::close(fd);

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{CannotRemoveBox(held)});
    EXPECT_THAT(Statuses(), ElementsAre("File", "Deleted", "Failed", "Deleted"));
    EXPECT_EQ(state.WipedCount, 6);
    EXPECT_EQ(window.status, "6 files were wiped.");
    EXPECT_FALSE(DirectoryExists(dir / "tree"));
    EXPECT_EQ(ReadFileBytes(held), "busy");
    EXPECT_FALSE(FileExists(last));
    ExpectRunEnded();
}

// Ways to stop, or not, while the second of three files is being shredded.
struct StopCase {
    const char* name;
    int answer;  // to the stop question; 0 when none is asked
    bool byMenu;
    std::vector<const char*> statuses;
    const char* summary;
    bool stopRequested;
};

class WipeRunStop : public WipeRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WipeRunStop, StopTakesEffectInTheRowItWasAskedIn)
{
    const StopCase& c = GetParam();
    window.confirmation = false;
    AddFile("first", "11111111");
    const std::string second = AddFile("second", "22222222");
    const std::string third = AddFile("third", "33333333");
    if (c.answer != 0)
        dialogs.AnswerBox(c.answer);
    WhileShredding(second, [&] {
        if (c.byMenu)
            run.Stop1Click();
        else
            run.SpeedButton1Click();
    });

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), c.answer != 0 ? std::vector<AskedBox>{StopBox()} : std::vector<AskedBox>{});
    std::vector<std::string> statuses(c.statuses.begin(), c.statuses.end());
    EXPECT_EQ(Statuses(), statuses);
    EXPECT_EQ(window.status, c.summary);
    EXPECT_EQ(state.StopRequested, c.stopRequested);
    ExpectRunEnded();
    // Stopped runs store the cover times too.
    EXPECT_EQ(StoredWipetimes(), 3);
    if (c.stopRequested) {
        // Stopped before its first pass was written; the rest untouched.
        EXPECT_EQ(ReadFileBytes(second), "22222222");
        EXPECT_EQ(ReadFileBytes(third), "33333333");
    }
}

INSTANTIATE_TEST_SUITE_P(
    , WipeRunStop,
    ::testing::Values(StopCase{"ByMenu", 0, true, {"Deleted", "Stopped", "File"},
                               "1 files were wiped. Stopped by user.", true},
                      StopCase{"ByStartAnsweredYes", IDYES, false, {"Deleted", "Stopped", "File"},
                               "1 files were wiped. Stopped by user.", true},
                      StopCase{"ByStartAnsweredNo", IDNO, false, {"Deleted", "Deleted", "Deleted"},
                               "3 files were wiped.", false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(WipeRunTest, StopOutsideARunIsForgottenWhenTheNextRunBegins)
{
    window.confirmation = false;
    const std::string file = AddFile("f", "x");

    run.Stop1Click();
    EXPECT_TRUE(state.StopRequested);
    EXPECT_THAT(dialogs.Asked(), IsEmpty());
    run.SpeedButton1Click();

    EXPECT_FALSE(state.StopRequested);
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_EQ(window.status, "1 files were wiped.");
}

TEST_F(WipeRunTest, CoverTimesChangedDuringARunApplyToTheFilesStartedAfter)
{
    window.confirmation = false;
    const std::string first = AddFile("big", std::string(1000, 'b'));
    AddFile("small", std::string(10, 's'));
    WhileShredding(first, [&] { window.Type("1"); });

    run.SpeedButton1Click();

    EXPECT_THAT(dialogs.Asked(), IsEmpty());
    EXPECT_THAT(Statuses(), ElementsAre("Deleted", "Deleted"));
    // Three passes over the first file, one over the second.
    EXPECT_EQ(generator.State(), Advanced(ByteGenerator::kInitialState, 3 * 1000 + 1 * 10));
    EXPECT_EQ(StoredWipetimes(), 1);
    EXPECT_EQ(window.text, "1");
}

TEST_F(WipeRunTest, StoreThatCannotBeWrittenIsReportedAfterTheRunHasEnded)
{
    // A store file that cannot be read is never written over.
    const std::string broken = "this is not a settings store\n";
    registry.WriteText(broken);
    window.confirmation = false;
    const std::string file = AddFile("f", "x");

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{ErrorBox(kTitle, "Failed to set data for 'Wipetimes'")});
    ASSERT_EQ(window.atError.size(), 1u);
    EXPECT_FALSE(window.atError[0].wiping);
    EXPECT_FALSE(window.atError[0].running);
    EXPECT_EQ(window.atError[0].progress, 0);
    EXPECT_EQ(window.atError[0].status, "1 files were wiped.");
    ExpectRunEnded();
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_EQ(ReadFileBytes(registry.File()), broken);
}

// A fault of the window in the middle of a run ends the run and goes on to
// the window's error report.
struct FaultCase {
    const char* name;
    bool inStatus;  // else in the bar's step
};

class WipeRunFault : public WipeRunTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WipeRunFault, RunEndsCleanlyAndTheErrorGoesOn)
{
    const FaultCase& c = GetParam();
    window.confirmation = false;
    AddFile("a", "a");
    const std::string second = AddFile("b", "b");
    AddFile("c", "c");
    int steps = 0;
    if (c.inStatus)
        window.onSetEntryStatus = [](int row) {
            if (row == 1)
                throw std::runtime_error("window gone");
        };
    else
        window.onStepProgress = [&] {
            if (++steps == 2)
                throw std::runtime_error("window gone");
        };

    EXPECT_THROW(run.SpeedButton1Click(), std::runtime_error);

    EXPECT_FALSE(state.Wiping);
    EXPECT_EQ(window.buttonLog.back(), false);
    EXPECT_EQ(window.progressPosition, 0);
    EXPECT_THAT(dialogs.Asked(), IsEmpty());
    EXPECT_EQ(StoredWipetimes(), std::nullopt);
    EXPECT_EQ(FileExists(second), !c.inStatus);

    // Nothing is left in a run: the next click starts a new one.
    window.onSetEntryStatus = nullptr;
    window.onStepProgress = nullptr;
    run.SpeedButton1Click();
    EXPECT_FALSE(state.Wiping);
    EXPECT_FALSE(FileExists(second));
    EXPECT_EQ(StoredWipetimes(), 3);
}

INSTANTIATE_TEST_SUITE_P(, WipeRunFault,
                         ::testing::Values(FaultCase{"WritingAStatus", true}, FaultCase{"SteppingTheBar", false}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// Typing into the cover-times field.
struct EditCase {
    const char* typed;
    const char* after;
    std::vector<AskedBox> asked;
    bool refocused;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << "typed \"" << c.typed << '"'; }

class CoverTimesField : public WipeRunTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(CoverTimesField, KeepsTheFieldANumberFromZeroToHundred)
{
    const EditCase& c = GetParam();
    window.ShowQuietly("5");
    for (std::size_t i = 0; i < c.asked.size(); ++i)
        dialogs.AnswerBox(IDOK);

    window.Type(c.typed);

    EXPECT_EQ(dialogs.Asked(), c.asked);
    EXPECT_EQ(window.text, c.after);
    EXPECT_EQ(window.focused, c.refocused ? 1 : 0);
    EXPECT_FALSE(state.Wiping);
}

INSTANTIATE_TEST_SUITE_P(, CoverTimesField,
                         ::testing::Values(EditCase{"150", "100", {TooManyBox()}, false},
                                           EditCase{" 250 ", "100", {TooManyBox()}, false},
                                           EditCase{"100", "100", {}, false},
                                           EditCase{"0", "0", {}, false},
                                           EditCase{"-3", "1", {}, false},
                                           EditCase{"abc", "5", {NotANumberBox()}, true},
                                           EditCase{"-", "5", {NotANumberBox()}, true},
                                           EditCase{"", "", {}, false},
                                           EditCase{" 7 ", "7", {}, false}));

TEST_F(WipeRunTest, FieldCheckedWhileARunGoesOn)
{
    window.confirmation = false;
    const std::string first = AddFile("a", std::string(20, 'a'));
    AddFile("b", std::string(20, 'b'));
    dialogs.AnswerBox(IDOK);
    WhileShredding(first, [&] { window.Type("150"); });

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{TooManyBox()});
    EXPECT_EQ(generator.State(), Advanced(ByteGenerator::kInitialState, 3 * 20 + 100 * 20));
    EXPECT_EQ(StoredWipetimes(), 100);
}

// ---------------------------------------------------------------------------
// Broad targets: one more question, default No, whatever the settings say

AskedBox BroadBox(const std::string& path, const std::string& what)
{
    return Box("\"" + path + "\"" + what + ", and nothing of it can be recovered.\n\nWipe it all the same?",
               "Confirmation", 0x2134);
}
const char* const kHomeWhat = " is your home folder. Wiping it destroys all of your own files and settings";
const char* const kSystemWhat = " is a system folder. Wiping it destroys files that the system needs to run";
const char* const kMountWhat =
    " is a mount point: a whole disk, partition or share is mounted there. Wiping it destroys everything on it";

class WipeRunBroadTarget : public WipeRunTest {
protected:
    void SetUp() override
    {
        WipeRunTest::SetUp();
        // Should a question ever fail to come, the run still touches nothing:
        // the bar's first step, before any row is looked at, breaks it off.
        window.onStepProgress = [this] {
            runBegan = true;
            throw std::runtime_error("the run began");
        };
    }
    void TearDown() override
    {
        for (const std::string& mount : mounts_)
            ::umount2(mount.c_str(), MNT_DETACH);
    }

    // A folder that is a mount point with a file in it: a tmpfs of the
    // test's own as root, else a mount point the system has.
    std::string MountPoint(std::string& skip)
    {
        if (::geteuid() == 0) {
            const std::string mnt = dir.MakeDir("mnt");
            if (::mount("vz-test", mnt.c_str(), "tmpfs", 0, "size=1m") == 0) {
                mounts_.push_back(mnt);
                dir.WriteFile("mnt/kept", "kept");
                return mnt;
            }
        }
        if (IsMountPoint("/dev/shm"))
            return "/dev/shm";
        skip = "no mount point to list: not root, and /dev/shm is no mount point here";
        return {};
    }

    bool runBegan = false;

private:
    std::vector<std::string> mounts_;
};

TEST_F(WipeRunBroadTarget, HomeFolderAnsweredNoTouchesNothingAlsoWithTheConfirmationOff)
{
    const std::string home = dir.MakeDir("alice");
    const std::string file = dir.WriteFile("alice/notes.txt", "notes");
    ScopedEnv homeEnv("HOME", home);
    window.confirmation = false;
    PresetIdleState();
    AddRow(home, "Folder");
    dialogs.AnswerBox(IDNO);

    EXPECT_NO_THROW(run.SpeedButton1Click());

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{BroadBox(home, kHomeWhat)});
    EXPECT_FALSE(runBegan);
    ExpectIdleStateUntouched();
    EXPECT_EQ(ReadFileBytes(file), "notes");
    EXPECT_THAT(Statuses(), ElementsAre("Folder"));
}

TEST_F(WipeRunBroadTarget, SystemFolderAnsweredNoTouchesNothing)
{
    PresetIdleState();
    AddFile("first.txt", "first");
    AddRow("/usr", "Folder");
    AddRow("//usr/lib/../", "Folder");  // the same folder, written another way
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDYES);
    dialogs.AnswerBox(IDNO);

    EXPECT_NO_THROW(run.SpeedButton1Click());

    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{ConfirmBox(), BroadBox("/usr", kSystemWhat),
                                     BroadBox("//usr/lib/../", kSystemWhat)}));
    EXPECT_FALSE(runBegan);
    ExpectIdleStateUntouched();
    EXPECT_THAT(Statuses(), ElementsAre("File", "Folder", "Folder"));
}

TEST_F(WipeRunBroadTarget, MountPointAnsweredNoTouchesNothing)
{
    std::string skip;
    const std::string mnt = MountPoint(skip);
    if (mnt.empty())
        GTEST_SKIP() << skip;
    window.confirmation = false;
    PresetIdleState();
    AddRow(mnt, "Folder");
    dialogs.AnswerBox(IDNO);

    EXPECT_NO_THROW(run.SpeedButton1Click());

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{BroadBox(mnt, kMountWhat)});
    EXPECT_FALSE(runBegan);
    ExpectIdleStateUntouched();
    if (mnt != "/dev/shm") {
        EXPECT_EQ(ReadFileBytes(mnt + "/kept"), "kept");
    }
}

// The question is asked of what a listed entry is before the run; the run
// shreds that entry through the folder opened then, so a folder of its path
// swapped for a link leads it nowhere else. Something mounted on the listed
// name itself once the run has begun is a mount point that no one was asked
// about: it is refused untouched, and the folder that was listed is left too.
TEST_F(WipeRunTest, AMountPointReachedThroughAPathChangedAfterTheQuestionsIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    dir.WriteFile("in/mid/sub/own.txt", "own");
    const std::string listed = dir / "in/mid/sub";
    AddRow(listed, "Folder");
    window.confirmation = false;
    bool mounted = false;
    window.onStepProgress = [&] {
        if (!mounted && ::mount("vz-test", listed.c_str(), "tmpfs", 0, "size=1m") == 0) {
            mounted = true;
            dir.WriteFile("in/mid/sub/kept", "kept");
        }
    };
    dialogs.AnswerBox(IDOK);

    EXPECT_NO_THROW(run.SpeedButton1Click());

    if (!mounted)
        GTEST_SKIP() << "mount(2) is refused here";
    EXPECT_EQ(ReadFileBytes(listed + "/kept"), "kept");
    ::umount2(listed.c_str(), MNT_DETACH);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(listed + " is using or cannot be removed.", "Information",
                                                         0x2040)});
    EXPECT_THAT(Statuses(), ElementsAre("Failed"));
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(ReadFileBytes(listed + "/own.txt"), "own");
}

// A folder of a listed folder's path swapped for a link to a mount point once
// the run has begun (in another process): the run shreds the folder that was
// listed, through the folder handle opened before the questions, and what is
// mounted where the link leads is never reached.
TEST_F(WipeRunTest, AFolderOfTheListedPathSwappedAfterTheQuestionsLeadsNowhereElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    dir.WriteFile("in/mid/sub/own.txt", "own");
    const std::string mnt = dir.MakeDir("out/sub");
    if (::mount("vz-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mount(2) is refused here";
    dir.WriteFile("out/sub/kept", "kept");
    const std::string listed = dir / "in/mid/sub";
    AddRow(listed, "Folder");
    window.confirmation = false;
    bool swapped = false;
    window.onStepProgress = [&] {
        if (!swapped)
            swapped = SwapFolderForLink(dir / "in/mid", dir / "out");
    };

    EXPECT_NO_THROW(run.SpeedButton1Click());

    EXPECT_EQ(ReadFileBytes(mnt + "/kept"), "kept");
    ::umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "in/mid.old/sub"));
}

TEST_F(WipeRunTest, BroadTargetAnsweredYesIsWiped)
{
    // A home folder of the test's own: Yes means it, and the run goes on.
    const std::string home = dir.MakeDir("bob");
    dir.WriteFile("bob/a", "aaaa");
    ScopedEnv homeEnv("HOME", home);
    window.confirmation = false;
    AddRow(home, "Folder");
    const std::string other = AddFile("other", "bb");
    dialogs.AnswerBox(IDYES);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{BroadBox(home, kHomeWhat)});
    ExpectRunEnded();
    EXPECT_THAT(Statuses(), ElementsAre("Deleted", "Deleted"));
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(WipeRunTest, PlainFoldersAndFilesGetNoExtraQuestion)
{
    window.confirmation = false;
    dir.WriteFile("folder/inner", "x");
    AddRow(dir / "folder", "Folder");
    AddFile("file", "y");

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    EXPECT_THAT(Statuses(), ElementsAre("Deleted", "Deleted"));
}

// ---------------------------------------------------------------------------
// Where overwriting cannot reach: one box for the run

const char* const kFlashWhy =
    "Its drive reports that it does not spin (an SSD or other flash memory): the drive itself writes an overwrite "
    "to fresh cells, and the old content can stay in cells no program can reach.";

AskedBox StorageBox(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& more = {})
{
    std::string text = "Overwriting may not reach every old copy of these entries:\n\n";
    for (const auto& [path, why] : entries)
        text += path + "\n    " + why + "\n\n";
    text += more;
    text += "They will still be overwritten and removed, but copies of their old content can stay on the disk. "
            "Only encrypting the whole disk from the start, or the drive's own secure erase, removes such copies "
            "for sure.\n\nWipe them all the same?";
    return CheckedBox(text, "Information", 0x2041, "Do not show this again");
}

class WipeRunStorageWarning : public WipeRunTest {
protected:
    void SetUp() override
    {
        WipeRunTest::SetUp();
        // A drive that spins (8:0) and one that does not (259:0); entries
        // under "flash/" live on the second, all others on the first.
        sysfs.WriteFile("dev/block/8:0/queue/rotational", "1\n");
        sysfs.WriteFile("dev/block/259:0/queue/rotational", "0\n");
        const std::string flash = dir / "flash/";
        run.SetStorageInfo(StorageInfo(sysfs.Path(), [flash](int fd) {
            const bool onFlash = PathOfHandle(fd).compare(0, flash.size(), flash) == 0;
            return std::optional<StorageFacts>(
                StorageFacts{0xEF53, onFlash ? ::makedev(259, 0) : ::makedev(8, 0), "rw"});
        }));
        window.confirmation = false;
    }

    std::optional<RegValue> StoredWarning()
    {
        TRegistry store;
        store.OpenKey(kSettingsKeyFromRoot, true);
        return store.ReadValue(kStorageWarningValue);
    }

    TempDir sysfs;
};

TEST_F(WipeRunStorageWarning, ListsTheEntriesOnFlashOnceAndGoesOnWithOk)
{
    const std::string onFlash = AddFile("flash/a.txt", "aaa");
    const std::string onDisk = AddFile("disk/b.txt", "bb");
    dir.WriteFile("flash/folder/c", "c");
    AddRow(dir / "flash/folder", "Folder");
    AddRow(dir / "flash/gone", "File");  // passed over by the run, so not listed
    // A link: only its name goes, nothing is overwritten, so it is not listed.
    ASSERT_EQ(::symlink(onDisk.c_str(), (dir / "flash/link").c_str()), 0);
    AddRow(dir / "flash/link", "File");
    dialogs.AnswerBox(IDOK);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(),
              std::vector<AskedBox>{StorageBox({{onFlash, kFlashWhy}, {dir / "flash/folder", kFlashWhy}})});
    ExpectRunEnded();
    EXPECT_THAT(Statuses(), ElementsAre("Deleted", "Deleted", "Deleted", "File", "Deleted"));
    EXPECT_TRUE(std::filesystem::exists(dir / "flash"));
    EXPECT_EQ(StoredWarning(), std::nullopt);
}

TEST_F(WipeRunStorageWarning, CancelTouchesNothing)
{
    PresetIdleState();
    const std::string onFlash = AddFile("flash/a.txt", "aaa");
    dialogs.AnswerBox(IDCANCEL);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{StorageBox({{onFlash, kFlashWhy}})});
    ExpectIdleStateUntouched();
    EXPECT_EQ(ReadFileBytes(onFlash), "aaa");
    EXPECT_EQ(StoredWarning(), std::nullopt);
}

TEST_F(WipeRunStorageWarning, NoBoxForEntriesOnASpinningDisk)
{
    AddFile("disk/a.txt", "aaa");
    AddFile("disk/b.txt", "bbb");

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    EXPECT_THAT(Statuses(), ElementsAre("Deleted", "Deleted"));
}

TEST_F(WipeRunStorageWarning, TenEntriesAreListedAndTheRestCounted)
{
    std::vector<std::pair<std::string, std::string>> listed;
    for (int i = 0; i < 12; ++i) {
        const std::string path = AddFile("flash/f" + std::to_string(i + 10), "x");
        if (i < 10)
            listed.emplace_back(path, kFlashWhy);
    }
    dialogs.AnswerBox(IDCANCEL);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{StorageBox(listed, "... and 2 more.\n\n")});
}

// "Do not show this again", ticked: stored whichever button ends the box,
// and the next run asks nothing.
class WipeRunStorageWarningTicked : public WipeRunStorageWarning, public ::testing::WithParamInterface<int> {};

TEST_P(WipeRunStorageWarningTicked, IsStoredAndTheNextRunShowsNoBox)
{
    const int answer = GetParam();
    const std::string first = AddFile("flash/a.txt", "aaa");
    dialogs.AnswerBox(answer, true);

    run.SpeedButton1Click();

    EXPECT_EQ(StoredWarning(), std::optional<RegValue>(DwordValue(0)));
    EXPECT_THAT(Statuses(), ElementsAre(answer == IDOK ? "Deleted" : "File"));

    const std::string second = AddFile("flash/b.txt", "bbb");
    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{StorageBox({{first, kFlashWhy}})});
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
}

INSTANTIATE_TEST_SUITE_P(, WipeRunStorageWarningTicked, ::testing::Values(IDOK, IDCANCEL));

TEST_F(WipeRunStorageWarning, ATickThatCannotBeStoredIsReportedAndTheAnswerStands)
{
    // A store file that cannot be read is never written over.
    const std::string broken = "this is not a settings store\n";
    registry.WriteText(broken);
    const std::string onFlash = AddFile("flash/a.txt", "aaa");
    dialogs.AnswerBox(IDOK, true);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{StorageBox({{onFlash, kFlashWhy}}),
                                                       ErrorBox(kTitle, "Failed to set data for 'Storagewarning'"),
                                                       ErrorBox(kTitle, "Failed to set data for 'Wipetimes'")}));
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_EQ(ReadFileBytes(registry.File()), broken);
}

TEST_F(WipeRunStorageWarning, StoredValueDecides)
{
    const std::string onFlash = AddFile("flash/a.txt", "aaa");
    {
        TRegistry store;
        store.OpenKey(kSettingsKeyFromRoot, true);
        store.WriteInteger(kStorageWarningValue, 1);
    }
    dialogs.AnswerBox(IDCANCEL);
    run.SpeedButton1Click();
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{StorageBox({{onFlash, kFlashWhy}})});

    // A value of the wrong kind keeps the warning on rather than failing the run.
    {
        TRegistry store;
        store.OpenKey(kSettingsKeyFromRoot, true);
        store.WriteString(kStorageWarningValue, "0");
    }
    dialogs.ClearAsked();
    dialogs.AnswerBox(IDCANCEL);
    run.SpeedButton1Click();
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{StorageBox({{onFlash, kFlashWhy}})});

    {
        TRegistry store;
        store.OpenKey(kSettingsKeyFromRoot, true);
        store.WriteInteger(kStorageWarningValue, 0);
    }
    dialogs.ClearAsked();
    run.SpeedButton1Click();
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
}

TEST_F(WipeRunStorageWarning, ComesAfterThePartsQuestionsAndTheBroadTargetQuestion)
{
    const std::string home = dir.MakeDir("flash/home");
    const std::string file = dir.WriteFile("flash/home/a", "aaa");
    ScopedEnv homeEnv("HOME", home);
    window.confirmation = true;
    window.ShowQuietly("0");
    AddRow(home, "Folder");
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDYES);
    dialogs.AnswerBox(IDCANCEL);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{ConfirmBox(), ZeroBox(), BroadBox(home, kHomeWhat),
                                                       StorageBox({{home, kFlashWhy}})}));
    EXPECT_FALSE(state.Wiping);
    EXPECT_THAT(window.buttonLog, IsEmpty());
    EXPECT_EQ(ReadFileBytes(file), "aaa");
}

TEST_F(WipeRunTest, AFileOnARealBtrfsImageIsListed)
{
    LoopMount btrfs("mkfs.btrfs");
    if (!btrfs.SkipReason().empty())
        GTEST_SKIP() << btrfs.SkipReason();
    run.SetStorageInfo(StorageInfo());
    window.confirmation = false;
    const std::string file = btrfs.Path() + "/secret.txt";
    ASSERT_EQ(std::system(("printf secret > '" + file + "'").c_str()), 0);
    AddRow(file, "File");
    dialogs.AnswerBox(IDOK);

    run.SpeedButton1Click();

    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_THAT(dialogs.Asked()[0].text,
                ::testing::HasSubstr(file + "\n    Btrfs is a copy-on-write file system: an overwrite goes to new "
                                            "blocks, and the old content can stay in the old ones and in snapshots."));
    EXPECT_EQ(dialogs.Asked()[0].checkBox, "Do not show this again");
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The folder that holds a listed file is swapped for a link to a folder of
// another drive while the storage box is up, in another process: the run
// shreds the very Btrfs file the box told of, through the folder opened
// before the box, and the file of the same name the link leads to stays.
TEST_F(WipeRunTest, TheStorageBoxTellsOfTheVeryFileTheRunShreds)
{
    LoopMount btrfs("mkfs.btrfs");
    if (!btrfs.SkipReason().empty())
        GTEST_SKIP() << btrfs.SkipReason();
    LoopMount ext4("mkfs.ext4");
    if (!ext4.SkipReason().empty())
        GTEST_SKIP() << ext4.SkipReason();
    run.SetStorageInfo(StorageInfo(std::string{}));
    window.confirmation = false;
    const std::string mid = btrfs.Path() + "/in/mid";
    std::filesystem::create_directories(mid);
    std::filesystem::create_directories(ext4.Path() + "/out");
    const std::string listed = mid + "/secret.txt";
    const std::string elsewhere = ext4.Path() + "/out/secret.txt";
    ASSERT_EQ(std::system(("printf on-btrfs > '" + listed + "' && printf on-ext4 > '" + elsewhere + "'").c_str()), 0);
    AddRow(listed, "File");
    bool swapped = false;
    dialogs.OnNextBox([&] { swapped = SwapFolderForLink(mid, ext4.Path() + "/out"); });
    dialogs.AnswerBox(IDOK);

    run.SpeedButton1Click();

    ASSERT_TRUE(swapped);
    EXPECT_EQ(dialogs.Asked(),
              std::vector<AskedBox>{StorageBox({{listed, "Btrfs is a copy-on-write file system: an overwrite goes to "
                                                         "new blocks, and the old content can stay in the old ones "
                                                         "and in snapshots."}})});
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_FALSE(std::filesystem::exists(mid + ".old/secret.txt"));
    EXPECT_EQ(ReadFileBytes(elsewhere), "on-ext4");
}

// Real file systems, each entry judged on its own handle before the run:
// its file system, and for a file its own attributes and map. No drive is
// asked, so only they speak.
struct RealEntryCase {
    const char* name;
    const char* fileSystem;  // what ScratchMount makes
    const char* make;        // shell commands that make the entry "$F"
    const char* kind;        // its row's kind
    const char* why;         // "" when no box is to come
};

class WipeRunOnARealFileSystem : public WipeRunTest, public ::testing::WithParamInterface<RealEntryCase> {};

TEST_P(WipeRunOnARealFileSystem, WarnsOnlyWhereTheEntryItselfSaysSo)
{
    const RealEntryCase& c = GetParam();
    ScratchMount mount(c.fileSystem);
    const std::string entry = mount.Make("secret", c.make);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    ASSERT_NE(entry, "") << c.make;
    run.SetStorageInfo(StorageInfo("/nonexistent"));
    window.confirmation = false;
    AddRow(entry, c.kind);
    const bool warned = *c.why != '\0';
    if (warned)
        dialogs.AnswerBox(IDOK);

    run.SpeedButton1Click();

    EXPECT_EQ(dialogs.Asked(), warned ? std::vector<AskedBox>{StorageBox({{entry, c.why}})} : std::vector<AskedBox>{});
    EXPECT_THAT(Statuses(), ElementsAre("Deleted"));
    EXPECT_FALSE(std::filesystem::exists(entry));
}

const char* const kEntryData = "head -c 65536 /dev/urandom > \"$F\"";

INSTANTIATE_TEST_SUITE_P(
    , WipeRunOnARealFileSystem,
    ::testing::Values(
        RealEntryCase{"Ext4", "mkfs.ext4", kEntryData, "File", ""},
        RealEntryCase{"BtrfsFileMarkedNoDataCow", "mkfs.btrfs",
                      "touch \"$F\" && chattr +C \"$F\" && head -c 65536 /dev/urandom >> \"$F\"", "File", ""},
        // A folder by its file system, whatever its files are marked.
        RealEntryCase{"BtrfsFolder", "mkfs.btrfs", "mkdir \"$F\" && chattr +C \"$F\" && echo x > \"$F/a\"", "Folder",
                      "Btrfs is a copy-on-write file system: an overwrite goes to new blocks, and the old content "
                      "can stay in the old ones and in snapshots."},
        // XFS writes in place, but not over blocks another file holds too.
        RealEntryCase{"XfsReflinkCopy", "mkfs.xfs",
                      "head -c 65536 /dev/urandom > \"$F.orig\" && cp --reflink=always \"$F.orig\" \"$F\"", "File",
                      "Some of its blocks also belong to another file or a snapshot (a copy made with reflink, or "
                      "deduplication): those blocks are not overwritten, and the other file keeps them."},
        RealEntryCase{"Overlay", "overlay", kEntryData, "File",
                      "It is on an overlay file system (a live session or a container): an overwrite changes only "
                      "the copy in the upper layer, and the original stays in the lower layer."}),
    [](const ::testing::TestParamInfo<RealEntryCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz::test
