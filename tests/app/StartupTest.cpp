// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry and the main window's life: what a given store and
// command line make of the start, and what the close stores.

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "AppFixture.h"
#include "app/InstanceChannel.h"
#include "app/Program.h"
#include "app/WindowPlacement.h"
#include "engine/run/Shredder.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {

TForm1* FindMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TForm1*>(widget); form && form->isVisible())
            return form;
    return nullptr;
}

TForm2* FindSettingsDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TForm2*>(widget))
            return form;
    return nullptr;
}

class StartupTest : public AppTest {
protected:
    // Runs the program entry; once its deferred start-up is done, inspect()
    // sees the main window, and then the window is closed as by Exit.
    int Run(std::vector<std::string> args, const std::function<void(TForm1&)>& inspect)
    {
        inspected = false;
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            TForm1* form = FindMainWindow();
            if (!form || form->Timer1->isActive())
                return;
            poll->stop();
            poll->deleteLater();
            inspect(*form);
            inspected = true;
            form->SpeedButton8->click();
        });
        poll->start();
        const int code = RunProgram(args, dialogs, desktop);
        if (!inspected)
            delete poll;
        return code;
    }
    bool inspected = false;
};

struct StoreCase {
    const char* name;
    std::vector<std::pair<std::string, RegValue>> values;
    std::string coverTimes;       // text of the cover-times field
    std::string installDir;       // "" = the folder of the running executable
    enum { Centred, Maximised, Placed } placement;
    QRect placed;                 // for Placed: -1 = the designed value
};

RegValue D(std::uint32_t v) { return DwordValue(v); }

// The folder of this test program, read independently of the code under test.
std::string ExecutableFolder()
{
    char target[4096];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    EXPECT_GT(length, 0);
    const std::string exe(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    return exe.substr(0, exe.rfind('/') + 1);
}
RegValue S(const std::string& t, std::uint32_t kind = REG_SZ) { return TextValue(t, kind); }

TEST_F(StartupTest, StartFollowsTheStore)
{
    const std::vector<std::pair<std::string, RegValue>> bounds = {
        {"Left", D(10)}, {"Top", D(20)}, {"Width", D(500)}, {"Height", D(400)}};
    auto with = [&](std::vector<std::pair<std::string, RegValue>> extra) {
        extra.insert(extra.end(), bounds.begin(), bounds.end());
        return extra;
    };
    const std::vector<StoreCase> cases = {
        {"empty store", {}, "3", "", StoreCase::Centred, {}},
        {"Wipetimes 7", {{"Wipetimes", D(7)}}, "7", "", StoreCase::Centred, {}},
        {"Savepos 0 with bounds", with({{"Savepos", D(0)}, {"Maximize", D(0)}}), "3", "", StoreCase::Centred, {}},
        {"Maximize absent with bounds", with({}), "3", "", StoreCase::Centred, {}},
        {"Maximize 0 with bounds", with({{"Maximize", D(0)}}), "3", "", StoreCase::Placed, {10, 20, 500, 400}},
        {"Maximize 0 with only Left", {{"Maximize", D(0)}, {"Left", D(33)}}, "3", "", StoreCase::Placed,
         {33, -1, -1, -1}},
        {"Maximize 1", with({{"Maximize", D(1)}}), "3", "", StoreCase::Maximised, {}},
        {"Savepos 2 counts as true", {{"Savepos", D(2)}, {"Maximize", D(1)}}, "3", "", StoreCase::Maximised, {}},
        {"Installdir without slash", {{"Installdir", S("/opt/vz")}}, "3", "/opt/vz/", StoreCase::Centred, {}},
        {"Installdir with slash", {{"Installdir", S("/opt/vz/")}}, "3", "/opt/vz/", StoreCase::Centred, {}},
        {"Installdir empty", {{"Installdir", S("")}}, "3", "/", StoreCase::Centred, {}},
        {"Installdir expandable kept as written", {{"Installdir", S("$HOME/vz", REG_EXPAND_SZ)}}, "3", "$HOME/vz/",
         StoreCase::Centred, {}},
    };
    const std::string programFolder = ExecutableFolder();
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(store.File().c_str());
        for (const auto& [name, value] : c.values)
            Store(name, value);
        const int code = Run({"VeviZarivoz"}, [&](TForm1& form) {
            EXPECT_EQ(form.Edit2->text().toStdString(), c.coverTimes);
            EXPECT_EQ(form.InstallDir(), c.installDir.empty() ? programFolder : c.installDir);
            EXPECT_EQ(form.isMaximized(), c.placement == StoreCase::Maximised);
            EXPECT_EQ(form.List().Count(), 0);
            const int designedWidth = 711 * form.logicalDpiX() / 120;
            if (c.placement == StoreCase::Placed) {
                EXPECT_EQ(form.x(), c.placed.x());
                EXPECT_EQ(form.y(), c.placed.y() >= 0 ? c.placed.y() : 151 * form.logicalDpiX() / 120);
                EXPECT_EQ(form.width(), c.placed.width() >= 0 ? c.placed.width() : designedWidth);
                EXPECT_EQ(form.height(), c.placed.height() >= 0 ? c.placed.height() : 570 * form.logicalDpiX() / 120);
            } else if (c.placement == StoreCase::Centred) {
                EXPECT_EQ(form.width(), designedWidth);
                EXPECT_NE(form.x(), 10);
            }
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(inspected);
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(StartupTest, StoredValueOfTheWrongKindEndsTheProgramWithItsError)
{
    const struct {
        const char* name;
        RegValue value;
        const char* message;
    } cases[] = {
        {"Wipetimes", S("7"), "Invalid data type for 'Wipetimes'"},
        {"Wipetimes", S("12345"), "Failed to get data for 'Wipetimes'"},
        {"Installdir", D(5), "Invalid data type for 'Installdir'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        unlink(store.File().c_str());
        Store(c.name, c.value);
        dialogs.ClearAsked();
        EXPECT_EQ(Run({"/usr/bin/VeviZarivoz"}, [](TForm1&) {}), 0);
        EXPECT_FALSE(inspected);
        EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{ErrorBox("Vevizarivoz", c.message)}));
    }
}

TEST_F(StartupTest, FirstArgumentBecomesTheOnlyEntry)
{
    TempDir dir;
    const std::string file = dir.WriteFile("a file.txt", "x");
    const std::string folder = dir.MakeDir("a folder");
    // The default list would add more, but an argument wins over it.
    TempDir install;
    install.WriteFile("Wipefiles.wfl", file + "\r\n" + folder + "\r\n");
    Store("Installdir", S(install.Path()));
    Store("Loadlist", D(1));
    const struct {
        std::vector<std::string> args;
        std::string caption;
        std::string kind;
    } cases[] = {
        {{"VeviZarivoz", file}, file, "File"},
        {{"VeviZarivoz", folder}, folder, "Folder"},
        {{"VeviZarivoz", dir / "gone"}, dir / "gone", "None"},
        {{"VeviZarivoz", "relative/path"}, "relative/path", "None"},
        {{"VeviZarivoz", file, folder}, file, "File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Run(c.args, [&](TForm1& form) {
            ASSERT_EQ(form.List().Count(), 1);
            EXPECT_EQ(form.List().Caption(0), c.caption);
            EXPECT_EQ(form.List().Status(0), c.kind);
        });
        EXPECT_TRUE(inspected);
    }
    // Without an argument the ticked box loads the default list.
    Run({"VeviZarivoz"}, [&](TForm1& form) {
        ASSERT_EQ(form.List().Count(), 2);
        EXPECT_EQ(form.List().Caption(1), folder);
    });
    EXPECT_TRUE(dialogs.Asked().empty());
}

// A Nautilus or Caja entry that could not recover the clicked names exactly
// starts the program without them, only to say so: no window with a guessed
// name, and none with the default list either.
TEST_F(StartupTest, SelectionRefusedByAFileManagerEntryIsOnlyReported)
{
    TempDir install;
    install.WriteFile("Wipefiles.wfl", "/from/the/list\r\n");
    Store("Installdir", S(install.Path()));
    Store("Loadlist", D(1));
    ScopedEnv refused("VEVIZARIVOZ_SELECTION_REFUSED", "1");
    dialogs.AnswerBox(IDOK);

    EXPECT_EQ(Run({"VeviZarivoz"}, [](TForm1&) {}), 0);

    EXPECT_FALSE(inspected);
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{Box("The file manager did not pass on the exact names of the selected items, so "
                                         "none was put into a wipe list. A name that holds a line break cannot be "
                                         "passed on this way: add such an item in Vevi Zarivoz with Add files or "
                                         "Add folder.",
                                         "Information", MB_TASKMODAL | MB_ICONWARNING)}));
}

TEST_F(StartupTest, ErrorInTheDeferredStartUpSkipsItsRemainingSteps)
{
    TempDir dir;
    const std::string file = dir.WriteFile("f.txt", "x");
    TempDir install;
    const std::string listFile = install / "Wipefiles.wfl";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, RegValue>> values;
        std::vector<std::string> args;
        bool listFileReadable;
        std::string message;
        bool loadListTicked;
    } cases[] = {
        // The settings fail before the argument is taken.
        {"bad Confirmbox with an argument", {{"Confirmbox", S("1")}}, {"VeviZarivoz", file}, true,
         "Invalid data type for 'Confirmbox'", false},
        // "Loadlist" is ticked before the load fails, yet the list stays empty.
        {"bad Replacerecyclebin after Loadlist", {{"Loadlist", D(1)}, {"Replacerecyclebin", S("12345")}},
         {"VeviZarivoz"}, true, "Failed to get data for 'Replacerecyclebin'", true},
        // The list file exists as a name but cannot be read.
        {"unreadable default list", {{"Loadlist", D(1)}}, {"VeviZarivoz"}, false,
         "Cannot open file " + listFile + ".", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(store.File().c_str());
        unlink(listFile.c_str());
        if (c.listFileReadable)
            install.WriteFile("Wipefiles.wfl", file + "\r\n");
        else
            ASSERT_EQ(symlink((install / "nowhere").c_str(), listFile.c_str()), 0);
        Store("Installdir", S(install.Path()));
        for (const auto& [name, value] : c.values)
            Store(name, value);
        dialogs.ClearAsked();
        Run(c.args, [&](TForm1& form) {
            EXPECT_EQ(form.List().Count(), 0);
            EXPECT_FALSE(form.Timer1->isActive());
            EXPECT_TRUE(form.isVisible());
            TForm2* form2 = FindSettingsDialog();
            ASSERT_NE(form2, nullptr);
            EXPECT_EQ(form2->CheckBox3->isChecked(), c.loadListTicked);
        });
        EXPECT_TRUE(inspected) << "the program goes on after the error";
        EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{ErrorBox("Vevizarivoz", c.message)}));
    }
}

TEST_F(StartupTest, CloseGoesAheadWhenThePlacementCannotBeStored)
{
    const std::string unreadable = "this is no settings store\n";
    const int code = Run({"VeviZarivoz"}, [&](TForm1&) { store.WriteText(unreadable); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(ReadFileBytes(store.File()), unreadable) << "a store that cannot be parsed is never overwritten";
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(StartupTest, AnUnusableStoreIsToldOnceAndTheWindowOpensAsWithAnEmptyStore)
{
    const std::string broken = "WINE REGISTRY Version 2\n\n[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\n"
                               "\"Wipetimes\"=dword:00000007\n\"Left\"=dword:\n";
    const struct {
        const char* name;
        bool fifo;
        std::string reason;
    } cases[] = {
        {"a line that cannot be parsed", false, "cannot be parsed at line 5 (hexadecimal number expected)"},
        {"a FIFO in place of the file", true, "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(store.File().c_str());
        if (c.fifo)
            ASSERT_EQ(mkfifo(store.File().c_str(), 0600), 0);
        else
            store.WriteText(broken);
        dialogs.ClearAsked();
        dialogs.AnswerBox(IDOK);
        EXPECT_EQ(Run({"/usr/bin/VeviZarivoz"}, [&](TForm1& form) {
                      EXPECT_EQ(form.Edit2->text().toStdString(), "3");
                      EXPECT_EQ(form.InstallDir(), ExecutableFolder());
                      EXPECT_FALSE(form.isMaximized());
                      EXPECT_EQ(form.List().Count(), 0);
                  }),
                  0);
        EXPECT_TRUE(inspected);
        EXPECT_EQ(dialogs.Asked(),
                  (std::vector<AskedBox>{Box("The settings file " + store.File() + " " + c.reason +
                                                 ".\n\nThe program starts with its default settings and changes "
                                                 "nothing in that file. Settings are kept again once the file is "
                                                 "corrected or removed.",
                                             "Vevizarivoz", MB_OK | MB_ICONWARNING | MB_TASKMODAL)}));
        struct stat st {};
        ASSERT_EQ(lstat(store.File().c_str(), &st), 0);
        if (c.fifo)
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        else
            EXPECT_EQ(ReadFileBytes(store.File()), broken) << "the close stored nothing";
    }
}

TEST_F(StartupTest, CloseStoresThePlacementAsTheBoxSays)
{
    // Not maximised: "Maximize" false and the four bounds.
    Run({"VeviZarivoz"}, [](TForm1& form) {
        form.move(40, 50);
        form.resize(600, 450);
    });
    EXPECT_EQ(Stored("Maximize"), D(0));
    EXPECT_EQ(Stored("Width"), D(600));
    EXPECT_EQ(Stored("Height"), D(450));
    ASSERT_TRUE(Stored("Left").has_value());

    // Maximised: "Maximize" true alone; the bounds of the earlier close stay.
    Run({"VeviZarivoz"}, [](TForm1& form) { form.setWindowState(Qt::WindowMaximized); });
    EXPECT_EQ(Stored("Maximize"), D(1));
    EXPECT_EQ(Stored("Width"), D(600));

    // The box cleared: nothing is written.
    unlink(store.File().c_str());
    Store("Savepos", D(0));
    Run({"VeviZarivoz"}, [](TForm1&) {});
    EXPECT_FALSE(Stored("Maximize").has_value());
    EXPECT_TRUE(dialogs.Asked().empty());
}

// A Wayland compositor places windows itself and reports no true position:
// a close there stores the size and keeps the last true position, so the
// next start where positions are true puts the window where it was.
TEST_F(StartupTest, APlatformWithoutTruePositionsKeepsTheLastTrueOne)
{
    Store("Maximize", D(0));
    Store("Left", D(120));
    Store("Top", D(80));
    QWidget window;
    window.move(-3, -30);  // what such a platform makes up
    window.resize(640, 480);

    StorePlacement(window, false);

    EXPECT_EQ(Stored("Maximize"), D(0));
    EXPECT_EQ(Stored("Left"), D(120));
    EXPECT_EQ(Stored("Top"), D(80));
    EXPECT_EQ(Stored("Width"), D(640));
    EXPECT_EQ(Stored("Height"), D(480));
    Run({"VeviZarivoz"}, [](TForm1& form) {
        EXPECT_EQ(form.pos(), QPoint(120, 80));
        EXPECT_EQ(form.size(), QSize(640, 480));
    });
    EXPECT_TRUE(inspected);
    EXPECT_EQ(PlatformReportsWindowPositions(), QGuiApplication::platformName() != QLatin1String("wayland"));
}

// Started from a terminal in some other folder: the program folder is still
// the executable's, so Help finds the page beside it (the build puts
// help.html beside this test program as beside the program) and the default
// list is the one there, not one in the current folder.
TEST_F(StartupTest, ProgramFolderIsTheExecutablesWhereverItIsStarted)
{
    TempDir elsewhere;
    elsewhere.WriteFile("Wipefiles.wfl", elsewhere / "not this one" + "\r\n");
    elsewhere.WriteFile("help.html", "<html>not this one</html>");
    Store("Loadlist", D(1));
    const std::string saved = GetCurrentDir();
    ASSERT_EQ(chdir(elsewhere.Path().c_str()), 0);
    const std::string programFolder = ExecutableFolder();
    Run({"VeviZarivoz"}, [&](TForm1& form) {
        EXPECT_EQ(form.InstallDir(), programFolder);
        EXPECT_EQ(form.List().Count(), 0) << "no default list beside the test program";
        form.SpeedButton4->click();
    });
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{programFolder + "help.html"});
    EXPECT_TRUE(dialogs.Asked().empty());
}

} // namespace
} // namespace vz::test

namespace vz::test {
namespace {

// Many selected items, one window: a second start of the real program hands
// its paths (made absolute) to the window already running, which adds them
// after its own first entry and comes to the front; the second start shows
// nothing and ends.
TEST_F(StartupTest, SecondStartHandsItsPathsToTheRunningWindow)
{
    TempDir dir;
    const std::string first = dir.WriteFile("first.txt", "x");
    const std::string second = dir.WriteFile("second <b>2</b>.txt", "y");
    const std::string third = dir.MakeDir("third");
    int exitCode = -1;
    EXPECT_EQ(Run({"VeviZarivoz", first}, [&](TForm1& form) {
                  form.showMinimized();
                  QProcess start;
                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
                  start.setProcessEnvironment(env);
                  start.setWorkingDirectory(QString::fromStdString(dir.Path()));
                  start.start(QStringLiteral(VZ_PROGRAM_EXECUTABLE), {QString::fromStdString(second), "third"});
                  ASSERT_TRUE(start.waitForFinished(30000));
                  exitCode = start.exitStatus() == QProcess::NormalExit ? start.exitCode() : -2;
                  EXPECT_TRUE(WaitForEvents([&] { return form.List().Count() == 3; }));
                  ASSERT_EQ(form.List().Count(), 3);
                  EXPECT_EQ(form.List().Caption(0), first);
                  EXPECT_EQ(form.List().Caption(1), second);
                  EXPECT_EQ(form.List().Caption(2), third);
                  EXPECT_EQ(form.List().Status(2), "Folder");
                  EXPECT_FALSE(form.isMinimized());
              }),
              0);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(dialogs.Asked().empty());
}

// A file manager may start the program with more selected items than one
// message of the channel holds: they all arrive, in order, and the second
// start ends as any other.
TEST_F(StartupTest, SecondStartWithMorePathsThanOneMessageHoldsHandsThemAll)
{
    std::vector<std::string> paths;
    QStringList arguments;
    std::size_t bytes = 0;
    for (int i = 0; bytes <= kMaxInstanceMessage; ++i) {
        paths.push_back("/" + std::to_string(i) + "/" + std::string(4000, 'n'));
        arguments << QString::fromStdString(paths.back());
        bytes += paths.back().size() + 1;
    }
    int exitCode = -1;
    Run({"VeviZarivoz"}, [&](TForm1& form) {
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        start.setProcessEnvironment(env);
        start.start(QStringLiteral(VZ_PROGRAM_EXECUTABLE), arguments);
        // The window reads while the start writes: its events are served.
        EXPECT_TRUE(WaitForEvents([&] { return start.state() == QProcess::NotRunning; }, 60000));
        exitCode = start.exitStatus() == QProcess::NormalExit ? start.exitCode() : -2;
        EXPECT_TRUE(WaitForEvents([&] { return form.List().Count() == static_cast<int>(paths.size()); }));
        EXPECT_EQ(form.List().Captions(), paths);
    });
    EXPECT_TRUE(inspected);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(dialogs.Asked().empty());
}

// A start during a run keeps its paths until the run ends: nothing joins the
// list mid-run, and what was handed over is added, untouched, after it.
TEST_F(StartupTest, PathsHandedOverDuringARunWaitForItsEnd)
{
    TempDir dir;
    const std::string wiped = dir.WriteFile("wiped", std::string(4096, 'w'));
    const std::string kept = dir.WriteFile("kept", "k");
    Run({"VeviZarivoz", wiped}, [&](TForm1& form) {
        int mostDuringRun = 0;
        std::atomic<int> ticks = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (form.Engine().Wiping)
                mostDuringRun = std::max(mostDuringRun, form.List().Count());
            ++ticks;
        });
        watch.start(0);
        bool handed = false;
        form.EngineShredder().SetStepHook([&](const StepEvent& event) {
            if (event.step != ShredStep::PassOpened || handed)
                return;
            handed = HandOverPaths(InstanceSocketPath(), {kept});
            const int from = ticks;
            EXPECT_TRUE(WaitFor([&] { return ticks >= from + 20; }));
        });
        dialogs.AnswerBox(IDOK);
        form.SpeedButton1->click();
        watch.stop();
        EXPECT_TRUE(handed);
        EXPECT_EQ(mostDuringRun, 1);
        ASSERT_EQ(form.List().Count(), 2);
        EXPECT_EQ(form.List().Status(0), "Deleted");
        EXPECT_EQ(form.List().Caption(1), kept);
        EXPECT_EQ(form.List().Status(1), "File");
        EXPECT_TRUE(FileExists(kept));
    });
    EXPECT_TRUE(inspected);
    ASSERT_EQ(dialogs.Asked().size(), 1u);
}

// Logout sends SIGTERM: outside a run the window closes as its close box does
// (the placement stored); during a run, the run stops at its next stop point,
// the file is kept, and the window closes after the run.
TEST_F(StartupTest, TerminationSignalStopsARunThenCloses)
{
    TempDir dir;
    // Zeros, not a hole: a file with nothing to overwrite has no pass to cut.
    const std::string big = dir.WriteFile("big", std::string(8 << 20, '\0'));
    const struct {
        const char* what;
        bool duringRun;
    } cases[] = {{"outside a run", false}, {"during a run", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.ClearAsked();
        bool closedByTheSignal = false;
        std::string status;
        EXPECT_EQ(Run({"VeviZarivoz", big}, [&](TForm1& form) {
                      if (!c.duringRun) {
                          ::kill(::getpid(), SIGTERM);
                          closedByTheSignal = WaitForEvents([&] { return !form.isVisible(); });
                          return;
                      }
                      form.Edit2->setText("2");
                      form.EngineShredder().SetStepHook([&](const StepEvent& event) {
                          if (event.step == ShredStep::PassOpened && event.pass == 1)
                              ::kill(::getpid(), SIGTERM);
                      });
                      dialogs.AnswerBox(IDOK);
                      form.SpeedButton1->click();
                      closedByTheSignal = !form.isVisible();
                      status = form.List().Status(0);
                  }),
                  0);
        EXPECT_TRUE(closedByTheSignal);
        if (c.duringRun) {
            EXPECT_TRUE(FileExists(big)) << "cut inside a pass";
            EXPECT_EQ(status, "Stopped");
        }
    }
    EXPECT_TRUE(Stored("Width").has_value());
}

} // namespace
} // namespace vz::test
