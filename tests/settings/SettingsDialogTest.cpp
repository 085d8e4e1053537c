// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings dialog against the real store file, with real widgets on the
// offscreen platform and scripted error boxes.

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ErrorReport.h"
#include "platform/Errors.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "settings/TForm2.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

// Runs the Settings dialog TForm2 with real Qt widgets against a temporary registry store, with
// scripted error boxes, checking its layout, what Ok and Cancel store and remove, and when it runs
// modal. The fixture points HOME and the XDG homes at a scratch folder, makes a program folder
// with a runnable VeviZarivoz, and replaces the form's installVerbs and removeVerbs with lambdas
// that record each call and return preset failure lists. Each registry helper opens a fresh
// TRegistry on a root key, so every check reads the store the way another accessor would. kTitle
// is the caption every expected error box carries.
const std::string kTitle = "Vevizarivoz";

// A program folder holding a runnable "VeviZarivoz", as an install leaves it;
// "Ok" only installs file-manager entries that start a program that is there.
std::string MakeProgramFolder(const TempDir& root, const std::string& name)
{
    // The script is written and then given mode 0755 so that it counts as runnable. EXPECT is used
    // instead of ASSERT because gtest's ASSERT cannot be used in a function that returns a value.
    const std::string program = root.WriteFile(name + "/VeviZarivoz", "#!/bin/sh\n");
    EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
    // Returned with a trailing slash, because the program path is formed by appending
    // "VeviZarivoz" directly to the folder.
    return root / name + "/";
}

// A REG_SZ value holding the text's bytes plus one terminating NUL. For example, "1" gives the two
// bytes 31 00.
RegValue Text(const std::string& s)
{
    RegValue v{REG_SZ, {}};
    v.data.assign(s.begin(), s.end());
    v.data.push_back(0);
    return v;
}

// Sorts a copy, so listings compare equal whatever order the store returns names in.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// What a key holds, read through a fresh accessor; nullopt when it cannot be opened.
struct KeyContent {
    // Names of the subkeys.
    std::vector<std::string> keys;
    // Names of the values; the unnamed default value appears as "".
    std::vector<std::string> values;
    bool operator==(const KeyContent&) const = default;
};

// Opens without creating (second argument false), so a key that is not there gives nullopt instead
// of being made by the check.
std::optional<KeyContent> ReadKey(RootKey root, const std::string& path)
{
    TRegistry reg;
    reg.RootKey = root;
    if (!reg.OpenKey(path, false)) return std::nullopt;
    return KeyContent{Sorted(reg.GetKeyNames()), Sorted(reg.GetValueNames())};
}

// A value as "kind: bytes", so that comparisons print readably.
std::string Describe(const std::optional<RegValue>& value)
{
    // Kind number, a colon, then each byte in hex. Text("1") becomes the REG_SZ number followed by
    // ": 31 00".
    if (!value) return "<absent>";
    std::string out = std::to_string(value->kind) + ":";
    // Room for a space, two hex digits and the NUL that snprintf appends.
    char byte[4];
    for (std::uint8_t b : value->data) {
        std::snprintf(byte, sizeof byte, " %02x", b);
        out += byte;
    }
    return out;
}

std::string ReadRaw(RootKey root, const std::string& path, const std::string& name)
{
    TRegistry reg;
    reg.RootKey = root;
    // The marker names the path, so a failed comparison shows which key was absent rather than an
    // empty value.
    if (!reg.OpenKey(path, false)) return "<no key " + path + ">";
    return Describe(reg.ReadValue(name));
}

std::string ReadText(RootKey root, const std::string& path, const std::string& name)
{
    TRegistry reg;
    reg.RootKey = root;
    if (!reg.OpenKey(path, false)) return "<no key " + path + ">";
    return reg.ReadString(name);
}

// Opens with creation on, so the key is made if it is not there. A failing ASSERT returns only
// from this helper, and the test goes on with the failure recorded.
void Put(RootKey root, const std::string& path, const std::string& name, const RegValue& value)
{
    TRegistry reg;
    reg.RootKey = root;
    ASSERT_TRUE(reg.OpenKey(path, true)) << path;
    reg.WriteValue(name, value);
}

void PutText(RootKey root, const std::string& path, const std::string& name, const std::string& text)
{
    TRegistry reg;
    reg.RootKey = root;
    ASSERT_TRUE(reg.OpenKey(path, true)) << path;
    reg.WriteString(name, text);
}

// Creating the key is the whole effect; no value is written.
void MakeKey(RootKey root, const std::string& path)
{
    TRegistry reg;
    reg.RootKey = root;
    ASSERT_TRUE(reg.OpenKey(path, true)) << path;
}

// Asks KeyExists directly, without opening the key.
bool KeyThere(RootKey root, const std::string& path)
{
    TRegistry reg;
    reg.RootKey = root;
    return reg.KeyExists(path);
}

constexpr RootKey HKCU = RootKey::HKEY_CURRENT_USER;
constexpr RootKey HKCR = RootKey::HKEY_CLASSES_ROOT;

struct Ticks {
    // The states of CheckBox1 to CheckBox6, in that order.
    bool c1, c2, c3, c4, c5, c6;
    bool operator==(const Ticks&) const = default;
};

// Prints the six states as digits, e.g. {110100} for kDesignTicks, so a failure shows which box
// differs.
void PrintTo(const Ticks& t, std::ostream* os)
{
    *os << "{" << t.c1 << t.c2 << t.c3 << t.c4 << t.c5 << t.c6 << "}";
}

// The states the form has as built: boxes 1, 2 and 4 ticked.
constexpr Ticks kDesignTicks{true, true, false, true, false, false};

class SettingsDialogTest : public ::testing::Test {
protected:
    // home_ is declared before the three ScopedEnv members, and members are initialised in
    // declaration order, so its path exists when the variables are set. The form is built in the
    // body, after everything else.
    SettingsDialogTest()
        : dataHome_("XDG_DATA_HOME", home_ / "data"), configHome_("XDG_CONFIG_HOME", home_ / "config"),
          homeVar_("HOME", home_.Path())
    {
        form = MakeForm(kInstallDir);
    }

    // The program is what the verbs start: "<kInstallDir>VeviZarivoz".
    std::string Command(const std::string& dir) const { return "\"" + dir + "VeviZarivoz\" \"%1\""; }

    std::unique_ptr<TForm2> MakeForm(const std::string& installDir)
    {
        // The wiping callback reads the fixture's flag when called, so a test can switch a run on
        // or off after the form exists.
        auto made = std::make_unique<TForm2>(errors, [this] { return wiping; }, installDir);
        // The file managers' side is watched, not run: its own tests cover it.
        made->installVerbs = [this](const std::string& dir) {
            // Records the folder and returns the preset failures, which Ok is expected to show as
            // error boxes.
            installCalls.push_back(dir);
            return installFailures;
        };
        made->removeVerbs = [this] {
            // Counts calls, returning the preset removal failures in the same way.
            ++removeCalls;
            return removeFailures;
        };
        return made;
    }

    Ticks Current() const
    {
        return {form->CheckBox1->isChecked(), form->CheckBox2->isChecked(), form->CheckBox3->isChecked(),
                form->CheckBox4->isChecked(), form->CheckBox5->isChecked(), form->CheckBox6->isChecked()};
    }

    // setChecked works on hidden boxes too, which is how tests set CheckBox5 and CheckBox6.
    void Tick(const Ticks& t)
    {
        form->CheckBox1->setChecked(t.c1);
        form->CheckBox2->setChecked(t.c2);
        form->CheckBox3->setChecked(t.c3);
        form->CheckBox4->setChecked(t.c4);
        form->CheckBox5->setChecked(t.c5);
        form->CheckBox6->setChecked(t.c6);
    }

    // The six values as stored, in the order of their check boxes.
    std::vector<std::string> StoredSix() const
    {
        // Reads raw values, so a value of the wrong kind shows up as a mismatch instead of being
        // converted.
        std::vector<std::string> out;
        for (const char* name :
             {"Confirmbox", "ContextMenu", "Loadlist", "Savepos", "Replacerecyclebin", "Replacedelete"})
            out.push_back(ReadRaw(HKCU, kSettingsKey, name));
        return out;
    }

    // The expected side of StoredSix: each tick as a DwordValue, described the same way.
    static std::vector<std::string> AsStored(const Ticks& t)
    {
        std::vector<std::string> out;
        for (bool tick : {t.c1, t.c2, t.c3, t.c4, t.c5, t.c6}) out.push_back(Describe(DwordValue(tick)));
        return out;
    }

    // Both verbs exactly as "Ok" leaves them: one command subkey holding only
    // its default value, nothing else in or beside the verb keys.
    void ExpectVerbs(const std::string& command)
    {
        // Each parent key must hold only our verb, and each command key only its unnamed default
        // value.
        EXPECT_EQ(ReadKey(HKCR, "*\\shell"), (KeyContent{{"Brask File"}, {}}));
        EXPECT_EQ(ReadKey(HKCR, "*\\shell\\Brask File"), (KeyContent{{"command"}, {}}));
        EXPECT_EQ(ReadKey(HKCR, "*\\shell\\Brask File\\command"), (KeyContent{{}, {""}}));
        EXPECT_EQ(ReadKey(HKCR, "Directory\\shell"), (KeyContent{{"Brask Folder"}, {}}));
        EXPECT_EQ(ReadKey(HKCR, "Directory\\shell\\Brask Folder"), (KeyContent{{"command"}, {}}));
        EXPECT_EQ(ReadKey(HKCR, "Directory\\shell\\Brask Folder\\command"), (KeyContent{{}, {""}}));
        for (const char* key : {"*\\shell\\Brask File\\command", "Directory\\shell\\Brask Folder\\command"}) {
            std::string expected = command;
            expected.push_back('\0');  // REG_SZ keeps its terminating NUL
            EXPECT_EQ(ReadRaw(HKCR, key, ""), Describe(RegValue{REG_SZ, {expected.begin(), expected.end()}}))
                << key;
            // The same value read as a string must equal the command without the NUL.
            EXPECT_EQ(ReadText(HKCR, key, ""), command) << key;
        }
    }

    // The store's whole file, for before-and-after comparisons byte by byte.
    std::string StoreBytes() const { return ReadFileBytes(store.File()); }

    TempRegistry store;
    TempDir programs_;
    // Declared after programs_, whose folder it is made in; initialisation order depends on this.
    const std::string kInstallDir = MakeProgramFolder(programs_, "vevi");
    TempDir home_;
    ScopedEnv dataHome_, configHome_, homeVar_;
    ScriptedDialogs dialogs;
    // Built from dialogs, which is declared just above it, so every error box goes to the script.
    ErrorReport errors{dialogs, kTitle};
    // Read through the form's callback. True stands for a run in progress.
    bool wiping = false;
    std::vector<std::string> installCalls;
    int removeCalls = 0;
    // Returned by the install and removal hooks; empty means success.
    std::vector<std::string> installFailures, removeFailures;
    // Declared last, so it is destroyed first, while the members its callbacks capture still
    // exist.
    std::unique_ptr<TForm2> form;
};

// ---------------------------------------------------------------- appearance

TEST_F(SettingsDialogTest, LooksAsDesignedAndStartsWithTheDesignedTicks)
{
    // px scales a design measure made at 120 dpi to the screen's logical dpi, rounding to the
    // nearest pixel. At 96 dpi, 454 becomes (454*96+60)/120 = 363.
    const int dpi = form->logicalDpiX();
    auto px = [dpi](int design) { return (design * dpi + 60) / 120; };

    EXPECT_EQ(form->windowTitle(), "Settings");
    // Only the close box (Qt adds the system menu that goes with it).
    EXPECT_EQ(form->windowFlags(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    EXPECT_EQ(form->size(), QSize(px(454), px(429)));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->isVisible());

    // The button panel runs along the bottom, full width and 44 design units high. The page
    // control fills the space above it.
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, px(429) - px(44), px(454), px(44)));
    EXPECT_EQ(form->PageControl1->count(), 1);
    EXPECT_EQ(form->PageControl1->tabText(0), "General");
    EXPECT_EQ(form->PageControl1->widget(0), form->TabSheet1);
    EXPECT_EQ(form->PageControl1->geometry(), QRect(0, 0, px(454), px(429) - px(44)));

    struct ButtonRow {
        QPushButton* button;
        const char* caption;
        int left;
    };
    // Both buttons sit in the panel at fixed design positions, bold. Neither is a default button.
    for (const ButtonRow& row : {ButtonRow{form->Button1, "Ok", 112}, ButtonRow{form->Button2, "Cancel", 272}}) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.button->text(), row.caption);
        EXPECT_EQ(row.button->parentWidget(), form->Panel1);
        EXPECT_EQ(row.button->geometry(), QRect(px(row.left), px(5), px(75), px(33)));
        EXPECT_TRUE(row.button->font().bold());
        EXPECT_FALSE(row.button->isDefault());
        EXPECT_FALSE(row.button->autoDefault());
    }

    struct BoxRow {
        QCheckBox* box;
        const char* caption;
        int top;
        bool ticked;
        bool shown;
    };
    // Listed top to bottom on the page; the boxes' numbers do not follow that order. Boxes 5 and 6
    // hold states but are hidden.
    const BoxRow rows[] = {
        {form->CheckBox4, "Save program location and size", 48, true, true},
        {form->CheckBox3, "Load default list when program start", 96, false, true},
        {form->CheckBox1, "Show confirmation box when begin wipe file", 136, true, true},
        {form->CheckBox2, "Integrated with Windows Explorer context menu", 184, true, true},
        {form->CheckBox6, "Replace Windows delete method", 240, false, false},
        {form->CheckBox5, "Replace Recyclebin clear method", 280, false, false},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.box->text(), row.caption);
        EXPECT_EQ(row.box->parentWidget(), form->TabSheet1);
        EXPECT_EQ(row.box->x(), px(40));
        EXPECT_EQ(row.box->y(), px(row.top));
        EXPECT_EQ(row.box->isChecked(), row.ticked);
        EXPECT_EQ(row.box->isVisibleTo(form.get()), row.shown);
    }

    // Tab walks the shown boxes by their numbers, then the two buttons; the
    // hidden boxes sit in their places in the chain.
    std::vector<std::string> tabbed;
    // Walks the focus chain from CheckBox1, keeping visible widgets that take Tab. The cap of 20
    // ends the walk if the chain never comes back to CheckBox1.
    for (QWidget* w = form->CheckBox1->nextInFocusChain(); w != form->CheckBox1 && tabbed.size() < 20;
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form.get()))
            tabbed.push_back(w->objectName().toStdString());
    }
    ASSERT_GE(tabbed.size(), 5u);
    // CheckBox1 is the start of the walk and so is not collected. Only the first five collected
    // widgets are compared.
    EXPECT_EQ(std::vector<std::string>(tabbed.begin(), tabbed.begin() + 5),
              (std::vector<std::string>{"CheckBox2", "CheckBox3", "CheckBox4", "Button1", "Button2"}));
    std::vector<std::string> all;
    // Takes the first eight check boxes or buttons from CheckBox1 onward, hidden ones included, to
    // check where the hidden boxes sit in the chain.
    for (QWidget* w = form->CheckBox1; all.size() < 8; w = w->nextInFocusChain()) {
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w)) all.push_back(w->objectName().toStdString());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5",
                                             "CheckBox6", "Button1", "Button2"}));

    // Building the form raised no error box.
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, EscapeDoesNotCloseTheDialogAndTheCloseBoxHidesWithoutStoring)
{
    form->show();
    form->CheckBox1->setChecked(false);
    form->CheckBox3->setChecked(true);
    const std::string before = StoreBytes();

    // Escape is sent to the dialog, to a check box and to a button, so it is tried wherever focus
    // might be.
    for (QWidget* target : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->CheckBox2),
                            static_cast<QWidget*>(form->Button1)}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        EXPECT_TRUE(form->isVisible()) << target->objectName().toStdString();
    }

    // close() returns true when the close is accepted.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    // The user's ticks stay in force; the store keeps the old state.
    EXPECT_EQ(Current(), (Ticks{false, true, true, true, false, false}));
    // The close box hides the dialog without writing to the store, and without running either
    // hook.
    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(installCalls, std::vector<std::string>{});
    EXPECT_EQ(removeCalls, 0);

    // Shown again, it shows what the user left.
    form->show();
    EXPECT_EQ(Current(), (Ticks{false, true, true, true, false, false}));
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// ------------------------------------------------------------- store and Ok

TEST_F(SettingsDialogTest, FirstStartKeepsTheDesignedTicksAndFirstOkStoresAllSixAndBothVerbs)
{
    // On an empty store, LoadSettings leaves the designed ticks as they are.
    form->LoadSettings();
    EXPECT_EQ(Current(), kDesignTicks);
    // Even reading creates the settings key, empty.
    EXPECT_EQ(ReadKey(HKCU, kSettingsKey), (KeyContent{{}, {}}));

    form->show();
    // Button1 is Ok.
    form->Button1->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(StoredSix(), AsStored(kDesignTicks));
    // All six values now exist, and nothing else is in the key.
    EXPECT_EQ(ReadKey(HKCU, kSettingsKey),
              (KeyContent{{},
                          Sorted({"Confirmbox", "ContextMenu", "Loadlist", "Savepos", "Replacerecyclebin",
                                  "Replacedelete"})}));
    ExpectVerbs(Command(kInstallDir));
    // The install hook got the program folder exactly as the form was given it, trailing slash
    // included.
    EXPECT_EQ(installCalls, std::vector<std::string>{kInstallDir});
    // Box 2 is ticked, so removal is not called.
    EXPECT_EQ(removeCalls, 0);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, OkStoresEachTickIncludingTheHiddenOnesAndTheNextStartLoadsThem)
{
    const Ticks cases[] = {
        {false, true, true, false, true, false},
        {true, true, false, true, false, true},
        {false, true, false, false, false, false},
    };
    // Each case is applied to the same form in turn, so each Ok overwrites the previous case's
    // values.
    for (const Ticks& ticks : cases) {
        SCOPED_TRACE(testing::PrintToString(ticks));
        Tick(ticks);
        form->show();
        form->Button1->click();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(StoredSix(), AsStored(ticks));

        // A fresh dialog, as at the next start, takes every stored state.
        auto next = MakeForm(kInstallDir);
        next->LoadSettings();
        EXPECT_EQ((Ticks{next->CheckBox1->isChecked(), next->CheckBox2->isChecked(), next->CheckBox3->isChecked(),
                         next->CheckBox4->isChecked(), next->CheckBox5->isChecked(), next->CheckBox6->isChecked()}),
                  ticks);
    }
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, OkTwiceRewritesTheSameCommandLines)
{
    form->show();
    form->Button1->click();
    const std::string once = StoreBytes();
    form->show();
    form->Button1->click();

    EXPECT_FALSE(form->isVisible());
    ExpectVerbs(Command(kInstallDir));
    // A second Ok leaves the store file identical byte for byte, so rewriting equal values changes
    // nothing on disk.
    EXPECT_EQ(StoreBytes(), once);
    // The install hook runs on every Ok while integration is ticked, not only when something
    // changed.
    EXPECT_EQ(installCalls, (std::vector<std::string>{kInstallDir, kInstallDir}));
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, InstallDirWithBlanksIsQuotedWholeInBothVerbs)
{
    // A folder path with blanks in two of its parts.
    const std::string dir = MakeProgramFolder(programs_, "My Programs/Vevi Zarivoz");
    form = MakeForm(dir);
    form->show();
    form->Button1->click();

    // The whole program path is quoted once, and %1 is quoted on its own.
    ExpectVerbs("\"" + programs_.Path() + "/My Programs/Vevi Zarivoz/VeviZarivoz\" \"%1\"");
    EXPECT_EQ(installCalls, std::vector<std::string>{dir});
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// The file managers' entries would start nothing: they are not written and a
// box names the program that is missing. The keys of the verbs are written
// as ever, and the dialog closes.
TEST_F(SettingsDialogTest, OkWritesNoFileManagerEntriesForAProgramThatCannotRun)
{
    const struct {
        const char* name;
        // Each case leaves a different unusable thing at the program path.
        std::function<void(const TempDir&)> make;  // what is at "<dir>/VeviZarivoz"
    } cases[] = {
        {"missing", [](const TempDir&) {}},
        {"not executable", [](const TempDir& dir) { dir.WriteFile("VeviZarivoz", "#!/bin/sh\n"); }},
        {"a folder", [](const TempDir& dir) { dir.MakeDir("VeviZarivoz"); }},
        {"a dangling link",
         [](const TempDir& dir) { ASSERT_EQ(::symlink("nowhere", (dir / "VeviZarivoz").c_str()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        c.make(folder);
        const std::string dir = folder.Path() + "/";
        // The recorders are shared across iterations, so they are reset before each one; the form
        // is rebuilt for the case's folder.
        installCalls.clear();
        dialogs.ClearAsked();
        form = MakeForm(dir);
        form->show();
        form->Button1->click();

        EXPECT_FALSE(form->isVisible());
        // The registry verbs are still written, with the command for this folder.
        ExpectVerbs(Command(dir));
        EXPECT_EQ(installCalls, std::vector<std::string>{});
        // Exactly one box, naming the full program path, and the install hook was never called.
        EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{ErrorBox(
                                       kTitle, "The file-manager entries were not written: the program \"" + dir +
                                                   "VeviZarivoz\" does not exist or cannot be run.")}));
    }
    // Through a link to a runnable program, as the bin/ link is, they are written.
    TempDir folder;
    const std::string real = MakeProgramFolder(folder, "real");
    // VeviZarivoz in the folder is a link to the runnable program under real/, so the check
    // follows the link.
    ASSERT_EQ(::symlink((real + "VeviZarivoz").c_str(), (folder / "VeviZarivoz").c_str()), 0);
    installCalls.clear();
    dialogs.ClearAsked();
    form = MakeForm(folder.Path() + "/");
    form->show();
    form->Button1->click();
    EXPECT_EQ(installCalls, std::vector<std::string>{folder.Path() + "/"});
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// The dialog belongs to the main window: shown over it, transient for it, so
// it has no taskbar entry of its own.
TEST_F(SettingsDialogTest, ShowsCentredOverItsMainWindowAndTransientForIt)
{
    // A main window at a known geometry, shown so that it has a window handle.
    QWidget main;
    main.setGeometry(60, 40, 700, 560);
    main.show();
    // The main window is passed as the fourth argument, yet the form remains a top-level Dialog
    // window.
    auto owned = std::make_unique<TForm2>(errors, [] { return false; }, kInstallDir, &main);
    EXPECT_TRUE(owned->isWindow());
    EXPECT_EQ(owned->windowType(), Qt::Dialog);
    wiping = false;
    // Runs from inside the modal loop that SpeedButton3Click enters once the dialog is shown.
    // Clicking Cancel there ends the loop.
    QTimer::singleShot(0, owned.get(), [&] {
        EXPECT_EQ(owned->frameGeometry().center(), main.frameGeometry().center());
        ASSERT_NE(owned->windowHandle(), nullptr);
        EXPECT_EQ(owned->windowHandle()->transientParent(), main.windowHandle());
        owned->Button2->click();
    });
    // Returns only after the dialog has hidden.
    owned->SpeedButton3Click();
    EXPECT_FALSE(owned->isVisible());
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, OkWithoutIntegrationRemovesBothVerbKeysWithEverythingBelowAndNothingElse)
{
    // Verbs as an earlier "Ok" left them, extra subkeys below them, and the
    // user's own keys beside them.
    form->show();
    form->Button1->click();
    // Values and subkeys below our verbs must go along with them.
    PutText(HKCR, "*\\shell\\Brask File\\command\\deeper", "x", "1");
    MakeKey(HKCR, "*\\shell\\Brask File\\extra\\more");
    MakeKey(HKCR, "Directory\\shell\\Brask Folder\\sub\\subsub");
    // The user's keys beside our verbs must stay.
    PutText(HKCR, "*\\shell\\open\\command", "", "viewer \"%1\"");
    PutText(HKCR, "Directory\\shell\\Other", "", "other");
    MakeKey(HKCR, "Directory\\Background");
    // An unrelated key under HKCU, to check that the store outside our own keys is left alone.
    Put(HKCU, "Software\\Harrowmede\\other", "Keep", DwordValue(7));

    // Integration (box 2) is unticked; the other ticks are the designed ones.
    Tick({true, false, false, true, false, false});
    form->show();
    form->Button1->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(KeyThere(HKCR, "*\\shell\\Brask File"));
    EXPECT_FALSE(KeyThere(HKCR, "Directory\\shell\\Brask Folder"));
    EXPECT_EQ(ReadKey(HKCR, "*\\shell"), (KeyContent{{"open"}, {}}));
    EXPECT_EQ(ReadText(HKCR, "*\\shell\\open\\command", ""), "viewer \"%1\"");
    // Directory keeps the user's Background key and the shell key, which still holds Other.
    EXPECT_EQ(ReadKey(HKCR, "Directory"), (KeyContent{{"Background", "shell"}, {}}));
    EXPECT_EQ(ReadKey(HKCR, "Directory\\shell"), (KeyContent{{"Other"}, {}}));
    EXPECT_EQ(ReadText(HKCR, "Directory\\shell\\Other", ""), "other");
    EXPECT_EQ(ReadRaw(HKCU, "Software\\Harrowmede\\other", "Keep"), Describe(DwordValue(7)));
    EXPECT_EQ(StoredSix(), AsStored({true, false, false, true, false, false}));
    // The single install call is from the first Ok; the second Ok only removes.
    EXPECT_EQ(installCalls, std::vector<std::string>{kInstallDir});
    EXPECT_EQ(removeCalls, 1);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// With no verbs ever written, unticking must delete nothing else and raise no error.
TEST_F(SettingsDialogTest, OkWithoutIntegrationAndNoVerbsDeletesAndReportsNothing)
{
    PutText(HKCR, "*\\shell\\open\\command", "", "viewer \"%1\"");
    form->CheckBox2->setChecked(false);
    form->show();
    form->Button1->click();

    EXPECT_FALSE(form->isVisible());
    // The key "*" keeps only the user's shell key.
    EXPECT_EQ(ReadKey(HKCR, "*"), (KeyContent{{"shell"}, {}}));
    EXPECT_EQ(ReadKey(HKCR, "*\\shell"), (KeyContent{{"open"}, {}}));
    EXPECT_EQ(ReadText(HKCR, "*\\shell\\open\\command", ""), "viewer \"%1\"");
    // Looking for the folder verb must not create anything on the way.
    EXPECT_FALSE(KeyThere(HKCR, "Directory"));
    EXPECT_EQ(StoredSix(), AsStored({true, false, false, true, false, false}));
    EXPECT_EQ(installCalls, std::vector<std::string>{});
    // The removal hook still runs, even though no verbs existed.
    EXPECT_EQ(removeCalls, 1);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// Each failure from the hooks becomes a box of its own, in order: the two from install, then the
// one from removal.
TEST_F(SettingsDialogTest, FileManagerFailuresAreEachShownAndTheDialogStillCloses)
{
    installFailures = {"Cannot write /home/ann/.local/share/nemo/actions/brask-file.nemo_action",
                       "Cannot write \"/home/ann/.config/Thunar/uca.xml\""};
    removeFailures = {"Cannot remove /home/ann/.local/share/nautilus/scripts/Brask File"};

    form->show();
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());
    form->CheckBox2->setChecked(false);
    form->show();
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());

    // A full stop is expected after the messages that end in a letter. The one ending in a
    // quotation mark is expected unchanged.
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{
                  ErrorBox(kTitle, "Cannot write /home/ann/.local/share/nemo/actions/brask-file.nemo_action."),
                  ErrorBox(kTitle, "Cannot write \"/home/ann/.config/Thunar/uca.xml\""),
                  ErrorBox(kTitle, "Cannot remove /home/ann/.local/share/nautilus/scripts/Brask File."),
              }));
}

// The files under root (recursively) whose content mentions text.
std::vector<std::string> FilesMentioning(const std::string& root, const std::string& text)
{
    std::vector<std::string> found;
    // With an error code given, a missing or unreadable folder does not throw; the iterator then
    // simply compares equal to the end.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && ReadFileBytes(it->path().string()).find(text) != std::string::npos)
            found.push_back(it->path().lexically_relative(root).string());
    }
    return found;
}

TEST_F(SettingsDialogTest, ByDefaultOkInstallsAndRemovesTheFileManagersEntriesOfTheUser)
{
    // The real entries, written into this test's own home and XDG folders.
    const std::string dir = MakeProgramFolder(programs_, "vevi zar");
    // This form keeps its real installVerbs and removeVerbs, so it writes into the scratch home
    // that the fixture's environment points at.
    auto real = std::make_unique<TForm2>(errors, [] { return false; }, dir);
    real->show();
    real->Button1->click();
    EXPECT_FALSE(real->isVisible());
    // After Ok, at least one file under the home names the program path.
    EXPECT_NE(FilesMentioning(home_.Path(), dir + "VeviZarivoz"), std::vector<std::string>{});

    real->CheckBox2->setChecked(false);
    real->show();
    real->Button1->click();
    EXPECT_FALSE(real->isVisible());
    // After unticking and Ok again, no file there names it.
    EXPECT_EQ(FilesMentioning(home_.Path(), dir + "VeviZarivoz"), std::vector<std::string>{});
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, UnreadableStoreFailsTheFileVerbWriteAndLeavesTheDialogAndFileAlone)
{
    // Text that the store cannot read.
    const std::string garbage = "this is no store\n[unterminated\n\"x\"=nonsense:\n";
    store.WriteText(garbage);

    form->show();
    form->Button1->click();

    // Ok fails at its first write: one box is raised, the dialog stays open, the file is not
    // rewritten and neither hook runs.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{ErrorBox(kTitle, "Failed to set data for ''")});
    EXPECT_EQ(StoreBytes(), garbage);
    EXPECT_EQ(installCalls, std::vector<std::string>{});
    EXPECT_EQ(removeCalls, 0);

    // Cancel finds nothing to restore from and reports nothing.
    dialogs.ClearAsked();
    form->CheckBox1->setChecked(false);
    // Cancel hides the dialog and keeps the user's unticked CheckBox1, since there is no readable
    // stored state to go back to.
    form->Button2->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Current(), (Ticks{false, true, false, true, false, false}));
    EXPECT_EQ(StoreBytes(), garbage);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, OkReplacesAStoredValueOfAnotherKind)
{
    // Values of the wrong kind: text for one name, six raw bytes for another.
    Put(HKCU, kSettingsKey, "Confirmbox", Text("x"));
    Put(HKCU, kSettingsKey, "Replacedelete", RegValue{REG_BINARY, {1, 2, 3, 4, 5, 6}});
    form->show();
    form->Button1->click();
    EXPECT_EQ(StoredSix(), AsStored(kDesignTicks));
    // Exactly six values, so the bad ones were replaced in place, not added beside.
    EXPECT_EQ(ReadKey(HKCU, kSettingsKey)->values.size(), 6u);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// ------------------------------------------------------------------- Cancel

TEST_F(SettingsDialogTest, CancelBeforeAnyOkKeepsTheUsersChangeWithoutStoringIt)
{
    form->show();
    // Ticks changed while the dialog is open, with no Ok before.
    Tick({false, false, true, false, true, true});
    form->Button2->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Current(), (Ticks{false, false, true, false, true, true}));
    // Cancel leaves the settings key empty and writes no verb keys.
    EXPECT_EQ(ReadKey(HKCU, kSettingsKey), (KeyContent{{}, {}}));
    EXPECT_FALSE(KeyThere(HKCR, "*"));
    EXPECT_FALSE(KeyThere(HKCR, "Directory"));
    EXPECT_EQ(installCalls, std::vector<std::string>{});
    EXPECT_EQ(removeCalls, 0);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, CancelAfterOkRestoresEveryStoredTick)
{
    // Ticks that differ from the designed ones, so a restore is visible.
    const Ticks stored{false, true, true, false, true, false};
    Tick(stored);
    form->show();
    form->Button1->click();
    const std::string afterOk = StoreBytes();

    form->show();
    // Changed after the Ok, then thrown away by Cancel.
    Tick({true, false, false, true, false, true});
    form->Button2->click();

    EXPECT_FALSE(form->isVisible());
    // Cancel reloads the store, which brings back the ticks of the last Ok.
    EXPECT_EQ(Current(), stored);
    EXPECT_EQ(StoreBytes(), afterOk);
    EXPECT_EQ(installCalls.size(), 1u);
    EXPECT_EQ(removeCalls, 0);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

// A stored value of the wrong kind stops the load at that value: the boxes
// before it are set, the rest keep their state, and Cancel stays open.
struct BadValueCase {
    const char* name;
    // Written before the form is shown, in this order. Names left out stay absent, and an absent
    // value leaves its box unchanged.
    std::vector<std::pair<std::string, RegValue>> stored;
    std::string message;  // "" when the load runs through
    // The ticks expected after Cancel.
    Ticks after;
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class SettingsDialogBadValueTest : public SettingsDialogTest,
                                   public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(SettingsDialogBadValueTest, LoadStopsAtTheValueAndCancelReportsIt)
{
    const BadValueCase& c = GetParam();
    for (const auto& [name, value] : c.stored) Put(HKCU, kSettingsKey, name, value);
    const std::string before = StoreBytes();

    form->show();
    // Cancel runs the load. On an error it raises a box and the dialog stays open.
    form->Button2->click();

    EXPECT_EQ(Current(), c.after);
    EXPECT_EQ(StoreBytes(), before);
    if (c.message.empty()) {
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    } else {
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{ErrorBox(kTitle, c.message)});

        // Called directly, the same error is raised to the caller.
        auto fresh = MakeForm(kInstallDir);
        try {
            fresh->LoadSettings();
            ADD_FAILURE() << "no error raised";
        } catch (const vz::Exception& e) {
            // The exception's text is the same message the box showed.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Values are loaded in check-box order, from Confirmbox to Replacedelete. In ContextMenuAsText,
// Confirmbox 0 clears CheckBox1 and the load stops at ContextMenu, so the other boxes keep their
// designed states: {0,1,0,1,0,0}. In ReplacedeleteAsBinary the absent values change nothing, and
// Replacerecyclebin 1 ticks CheckBox5 before the load stops.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsDialogBadValueTest,
    ::testing::Values(
        BadValueCase{"ContextMenuAsText",
                     {{"Confirmbox", DwordValue(0)}, {"ContextMenu", Text("1")}, {"Loadlist", DwordValue(1)},
                      {"Savepos", DwordValue(0)}, {"Replacedelete", DwordValue(1)}},
                     "Invalid data type for 'ContextMenu'",
                     {false, true, false, true, false, false}},
        BadValueCase{"LoadlistTooLong",
                     {{"Confirmbox", DwordValue(0)}, {"ContextMenu", DwordValue(0)}, {"Loadlist", Text("12345")},
                      {"Savepos", DwordValue(0)}},
                     "Failed to get data for 'Loadlist'",
                     {false, false, false, true, false, false}},
        BadValueCase{"ReplacedeleteAsBinary",
                     {{"Replacerecyclebin", DwordValue(1)}, {"Replacedelete", RegValue{REG_BINARY, {1}}}},
                     "Invalid data type for 'Replacedelete'",
                     {true, true, false, true, true, false}},
        BadValueCase{"AnyNonZeroIsTicked",
                     {{"Confirmbox", DwordValue(2)}, {"ContextMenu", DwordValue(0xFFFFFFFF)}, {"Loadlist", DwordValue(0x100)},
                      {"Savepos", DwordValue(0)}, {"Replacerecyclebin", DwordValue(0)}, {"Replacedelete", DwordValue(5)}},
                     "",
                     {true, true, true, false, false, true}}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------- modal or modeless

TEST_F(SettingsDialogTest, OutsideARunTheDialogIsModalUntilOkCancelOrTheCloseBoxHidesIt)
{
    struct Way {
        const char* name;
        std::function<void(TForm2&)> hide;
    };
    // The three ways the dialog can be hidden. Each must end the modal loop.
    const Way ways[] = {
        {"Ok", [](TForm2& f) { f.Button1->click(); }},
        {"Cancel", [](TForm2& f) { f.Button2->click(); }},
        {"close box", [](TForm2& f) { f.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        bool ranInside = false;
        bool modalInside = false;
        // Acts from inside the dialog's own event loop, as the user would.
        QTimer::singleShot(0, form.get(), [&] {
            ranInside = true;
            // Seen from inside the loop, the dialog is shown and is the application's active modal
            // widget.
            modalInside = form->isVisible() && QApplication::activeModalWidget() == form.get();
            way.hide(*form);
        });
        // Only a safety net so that a dialog that fails to hide cannot hang
        // the suite; it fails the test when it fires.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, form.get(), [&] {
            ADD_FAILURE() << "the modal dialog did not end";
            form->setVisible(false);
        });
        // Five seconds is far more than the zero-delay action needs.
        watchdog.start(5000);

        // Returns only when the dialog hides, so the checks below run after the loop has ended.
        form->SpeedButton3Click();
        watchdog.stop();

        EXPECT_TRUE(ranInside);
        EXPECT_TRUE(modalInside);
        EXPECT_FALSE(form->isVisible());
        // No modal widget is left behind.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

TEST_F(SettingsDialogTest, DuringARunTheDialogIsModelessAndStaysOpenAfterTheRun)
{
    // Any modal loop entered by mistake is ended at once and noticed.
    bool enteredLoop = false;
    // If a modal loop runs, this zero-delay timer fires inside it, records the fact and hides the
    // dialog to end it.
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, form.get(), [&] {
        enteredLoop = true;
        form->setVisible(false);
    });

    // A run is in progress, as seen through the form's callback.
    wiping = true;
    probe.start(0);
    // In the modeless case the call returns before the timer can fire, and stop() then cancels the
    // timer.
    form->SpeedButton3Click();
    probe.stop();
    EXPECT_FALSE(enteredLoop);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Pressed again during the run: still the one modeless dialog.
    probe.start(0);
    // A second press during the run leaves the same dialog shown and modeless.
    form->SpeedButton3Click();
    probe.stop();
    EXPECT_FALSE(enteredLoop);
    EXPECT_TRUE(form->isVisible());

    // The run has ended and the dialog is still open: brought to the front,
    // not made modal.
    wiping = false;
    probe.start(0);
    // The run has ended but the dialog is still open. The press must bring it to the front without
    // making it modal.
    form->SpeedButton3Click();
    probe.stop();
    EXPECT_FALSE(enteredLoop);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Its buttons work as ever; afterwards it opens modal again.
    form->Button2->click();
    EXPECT_FALSE(form->isVisible());
    bool modalInside = false;
    // Shown again after the run, the dialog is modal once more. Cancel, clicked from inside, ends
    // the loop.
    QTimer::singleShot(0, form.get(), [&] {
        modalInside = QApplication::activeModalWidget() == form.get();
        form->Button2->click();
    });
    form->SpeedButton3Click();
    EXPECT_TRUE(modalInside);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
}

} // namespace
} // namespace vz::test
