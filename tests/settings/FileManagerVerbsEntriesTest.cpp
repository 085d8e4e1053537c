// SPDX-License-Identifier: GPL-3.0-or-later
// How each context-menu entry starts the program. Every entry is read back
// by its own file manager's rules and then really started, in the folder its
// file manager would start it in, against a stand-in "VeviZarivoz" that
// records the folder it runs in and the arguments it was given.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "VerbsFixture.h"
#include "settings/FileManagerVerbs.h"

namespace vz::test {
namespace {

struct PathCase {
    const char* label;
    std::string installFolder;  // under the temporary folder; raw bytes
    bool dolphinViaLauncher;
    bool thunarViaLauncher;
    bool linkedFolder = false;  // "linked" is made a link to "real/sub" first
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.label; }

class EntryArguments : public FileManagerVerbs, public ::testing::WithParamInterface<PathCase> {};

// Every entry, started as its file manager starts it (Dolphin and Thunar in the
// clicked item's folder, the scripts in the shown folder, Nemo in its own),
// runs the program in the install folder with the clicked path as one whole
// argument, and nothing in either path reaches a shell.
TEST_P(EntryArguments, StartTheProgramWithTheClickedPathWhole)
{
    const PathCase& param = GetParam();
    if (param.linkedFolder) {
        ASSERT_EQ(::symlink(root_.MakeDir("real/sub").c_str(), (root_ / "linked").c_str()), 0);
    }
    const std::string dir = MakeProgram(param.installFolder);
    const std::string program = dir + "VeviZarivoz";
    const std::string clickedFolder =
        root_.MakeDir("files/it's \"quoted\" $(touch pwned) `touch pwned` 50% \\x\\\\ ;&|<>*?#~ \xe9");
    const std::string clickedFile = root_.WriteFile(
        "files/it's \"quoted\" $(touch pwned) `touch pwned` 50% \\x\\\\ ;&|<>*?#~ \xe9/a  b's \"c\" $HOME %f 100%%.txt",
        "data");

    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});

    const std::vector<UcaAction> uca = OurUcaActions(ReadUca(Read(layout_.Uca())));
    ASSERT_EQ(uca.size(), 2u);
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder verb" : "file verb");
        const std::string clicked = folder ? clickedFolder : clickedFile;
        const Strings expected = Started(dir, clicked);

        const Strings dolphin =
            ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(folder).at("Exec")), clicked);
        EXPECT_EQ(dolphin.at(0), param.dolphinViaLauncher ? layout_.Launcher() : program);
        // The launcher moves to the folder itself; a direct start names it as its Path.
        EXPECT_EQ(DolphinStartFolder(folder, clicked), param.dolphinViaLauncher ? ParentOf(clicked) : dir);
        EXPECT_EQ(Launch(dolphin, DolphinStartFolder(folder, clicked)), expected) << "Dolphin";

        const KeyFile nemo = ReadKeyFile(Read(layout_.Nemo(folder)));
        EXPECT_EQ(nemo.at("Nemo Action").at("Quote"), "double");
        const Strings nemoArgv = ExpandNemoExec(UnescapeKeyFileString(nemo.at("Nemo Action").at("Exec")), clicked);
        EXPECT_EQ(nemoArgv.at(0), layout_.Launcher());
        EXPECT_EQ(Launch(nemoArgv), expected) << "Nemo";

        EXPECT_EQ(Launch({layout_.Nautilus(folder), clicked}, ParentOf(clicked)), expected) << "Nautilus";
        EXPECT_EQ(Launch({layout_.Caja(folder), clicked}, ParentOf(clicked)), expected) << "Caja";
        // As the file managers really start them: the argument changed by its
        // '%' codes, the exact path in the list.
        for (const char* variable : {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", "CAJA_SCRIPT_SELECTED_FILE_PATHS"}) {
            ScopedEnv list(variable, SelectionList({clicked}));
            const std::string& script = variable[0] == 'N' ? layout_.Nautilus(folder) : layout_.Caja(folder);
            EXPECT_EQ(Launch({script, AsScriptArgument(clicked)}, ParentOf(clicked)), expected) << variable;
        }

        const UcaAction& action = uca[folder ? 1 : 0];
        EXPECT_EQ(action.command.find(param.thunarViaLauncher ? "brask-launcher" : "VeviZarivoz") !=
                      std::string::npos,
                  true)
            << action.command;
        EXPECT_EQ(Launch(ThunarArgv(action.command, clicked), ParentOf(clicked)), expected) << "Thunar";
    }
    EXPECT_FALSE(Exists(root_ / "work/pwned"));
    EXPECT_FALSE(Exists(root_ / "pwned"));
    EXPECT_FALSE(Exists(dir + "pwned"));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(layout_.Launcher()));
    EXPECT_TRUE(IsExecutable(program));  // the program itself is never touched
}

INSTANTIATE_TEST_SUITE_P(
    InstallFolders, EntryArguments,
    ::testing::Values(
        PathCase{"Blanks", "Program Files/Vevi Zarivoz", false, false},
        PathCase{"ShellAndQuoteCharacters", "it's \"q\" $(touch pwned) `touch pwned` \\b\\\\ ;&|<>*?#~ {a,b} $HOME",
                 false, false},
        PathCase{"LeadingDashAndTilde", "-P ~/-x", false, false},
        // KIO releases read a '%' in the program's word differently, so Dolphin
        // starts it through the launcher.
        PathCase{"Percent", "100% sure %f %%", true, false},
        PathCase{"PercentCodesOnly", "%u%%%", true, false},
        PathCase{"EqualsSign", "a=b", true, false},
        PathCase{"TabAndLineBreak", "tab\there\nline", false, false},
        PathCase{"NotUtf8", "caf\xe9 \xff", true, true},
        PathCase{"ControlCharacter", "bell\x07", true, true},
        // ".." after a link leads where the kernel says (real/vz), not back
        // beside the link: the program must run in the folder it is found in.
        PathCase{"DotDotAfterALink", "linked/../vz", false, false, true}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.label; });

// Names with '%' in them, clicked in every file manager: each entry starts the
// program with the name as it is, never with the other file that its changed
// argument would name.
class PercentNames : public FileManagerVerbs, public ::testing::WithParamInterface<const char*> {};

TEST_P(PercentNames, ReachTheProgramUnchanged)
{
    const std::string name = GetParam();
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    const std::vector<UcaAction> uca = OurUcaActions(ReadUca(Read(layout_.Uca())));
    ASSERT_EQ(uca.size(), 2u);

    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder verb" : "file verb");
        const std::string clicked = folder ? root_.MakeDir("shown/" + name + " dir") : root_.WriteFile("shown/" + name, "1");
        // The item that the changed argument names, when that is another one.
        const std::string changed = AsScriptArgument(folder ? name + " dir" : name);
        if (!changed.empty() && changed != (folder ? name + " dir" : name) && !Exists(shown + "/" + changed))
            root_.WriteFile("shown/" + changed, "not clicked");
        const Strings expected = Started(dir, clicked);

        EXPECT_EQ(Launch(ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(folder).at("Exec")), clicked),
                         DolphinStartFolder(folder, clicked)),
                  expected)
            << "Dolphin";
        const KeyFile nemo = ReadKeyFile(Read(layout_.Nemo(folder)));
        EXPECT_EQ(Launch(ExpandNemoExec(UnescapeKeyFileString(nemo.at("Nemo Action").at("Exec")), clicked)), expected)
            << "Nemo";
        {
            // Nautilus hands over the name relative to the shown folder here, Caja the whole path.
            ScopedEnv list("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", SelectionList({clicked}));
            EXPECT_EQ(Launch({layout_.Nautilus(folder), changed}, shown), expected) << "Nautilus";
        }
        {
            ScopedEnv list("CAJA_SCRIPT_SELECTED_FILE_PATHS", SelectionList({clicked}));
            EXPECT_EQ(Launch({layout_.Caja(folder), AsScriptArgument(clicked)}, shown), expected) << "Caja";
        }
        EXPECT_EQ(Launch(ThunarArgv(uca[folder ? 1 : 0].command, clicked), shown), expected) << "Thunar";
        EXPECT_FALSE(Exists(Refused()));
    }
}

INSTANTIATE_TEST_SUITE_P(, PercentNames,
                         ::testing::Values("report %f.txt", "100%", "%%", "see %u and %U", "%", "50%%f", "%c%k%i"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string label;
                             for (const char c : std::string(info.param))
                                 label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return label + "_" + std::to_string(info.index);
                         });

// Several items: each listed path goes with its own argument, whatever its
// name, relative or whole.
TEST_F(FileManagerVerbs, ScriptsTakeEveryListedPathInItsPlace)
{
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown");
    const Strings clicked = {root_.WriteFile("shown/a %f b", "1"), root_.WriteFile("shown/plain", "2"),
                             root_.MakeDir("shown/%%")};
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    ScopedEnv list("CAJA_SCRIPT_SELECTED_FILE_PATHS", SelectionList(clicked));

    ::unlink(Record().c_str());
    ASSERT_EQ(RunIn({layout_.Caja(false), "a  b", "plain", "%"}, shown), 0);
    const Strings recorded = SplitNul(ReadFileBytes(Record()));
    // The runs append to one record; their order is not fixed.
    ASSERT_EQ(recorded.size(), 9u);
    std::vector<Strings> runs;
    for (std::size_t i = 0; i < recorded.size(); i += 3)
        runs.emplace_back(recorded.begin() + static_cast<long>(i), recorded.begin() + static_cast<long>(i) + 3);
    std::sort(runs.begin(), runs.end());
    std::vector<Strings> expected;
    for (const std::string& path : clicked)
        expected.push_back(Started(dir, path));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(runs, expected);
}

struct RefusedCase {
    const char* label;
    Strings listed;     // under the shown folder; "" for a list that is set but empty
    Strings arguments;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class RefusedSelection : public FileManagerVerbs, public ::testing::WithParamInterface<RefusedCase> {};

// When the list cannot give back the clicked names exactly, nothing is started
// with any name: the program is started only to say so, and the script says so
// on its standard error too.
TEST_P(RefusedSelection, StartsTheProgramWithoutAnyName)
{
    const RefusedCase& param = GetParam();
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown");
    root_.WriteFile("shown/a\nb", "clicked");
    root_.WriteFile("shown/a", "not clicked");
    root_.WriteFile("shown/other", "not clicked");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    Strings listed;
    for (const std::string& name : param.listed)
        listed.push_back(shown + "/" + name);

    for (const bool caja : {false, true}) {
        SCOPED_TRACE(caja ? "Caja" : "Nautilus");
        ScopedEnv list(caja ? "CAJA_SCRIPT_SELECTED_FILE_PATHS" : "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS",
                       SelectionList(listed));
        ::unlink(Record().c_str());
        ::unlink(Refused().c_str());
        Strings argv{caja ? layout_.Caja(false) : layout_.Nautilus(false)};
        argv.insert(argv.end(), param.arguments.begin(), param.arguments.end());

        EXPECT_EQ(RunIn(argv, shown, root_ / "stderr"), 1);

        char* real = ::realpath(dir.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(SplitNul(ReadFileBytes(Record())), (Strings{real, dir + "VeviZarivoz"}));
        std::free(real);
        EXPECT_EQ(ReadFileBytes(Refused()), "1");
        EXPECT_EQ(ReadFileBytes(root_ / "stderr"),
                  "Brask File: the file manager did not pass on the exact names of the selected items; nothing was "
                  "started with them.\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    , RefusedSelection,
    ::testing::Values(RefusedCase{"NameWithALineBreak", {"a\nb"}, {"a\nb"}},
                      RefusedCase{"NameWithALineBreakBesideAnother", {"other", "a\nb"}, {"other", "a\nb"}},
                      RefusedCase{"ListOfAnotherItem", {"other"}, {"a"}},
                      RefusedCase{"MoreListedThanGiven", {"a", "other"}, {"a"}},
                      RefusedCase{"FewerListedThanGiven", {"a"}, {"a", "other"}},
                      RefusedCase{"EmptyList", {}, {"a"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

// Nautilus (in some releases) and Caja hand a script names relative to the
// shown folder, and several names when several items are selected.
TEST_F(FileManagerVerbs, ScriptsStartTheProgramOncePerItemWithAbsolutePaths)
{
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown folder");
    root_.WriteFile("shown folder/one file", "1");
    root_.WriteFile("shown folder/-two", "2");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});

    for (const std::string& script : {layout_.Nautilus(false), layout_.Caja(false)}) {
        ::unlink(Record().c_str());
        ASSERT_EQ(RunIn({script, "one file", "-two"}, shown), 0);
        const Strings recorded = SplitNul(ReadFileBytes(Record()));
        // Both runs append to one record; their order is not fixed.
        ASSERT_EQ(recorded.size(), 6u) << script;
        Strings first(recorded.begin(), recorded.begin() + 3);
        Strings second(recorded.begin() + 3, recorded.end());
        if (first[2] != shown + "/one file")
            std::swap(first, second);
        EXPECT_EQ(first, Started(dir, shown + "/one file")) << script;
        EXPECT_EQ(second, Started(dir, shown + "/-two")) << script;
    }
}

// The launcher is only ever given absolute paths, but a relative one must
// still name the same item after the launcher has changed folders.
TEST_F(FileManagerVerbs, LauncherMakesRelativeNamesAbsoluteBeforeChangingFolder)
{
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown folder");
    root_.WriteFile("shown folder/-one file", "1");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});

    EXPECT_EQ(Launch({layout_.Launcher(), "-one file"}, shown), Started(dir, shown + "/-one file"));
    EXPECT_EQ(Launch({layout_.Launcher(), shown + "/-one file"}, root_ / "work"), Started(dir, shown + "/-one file"));
}

} // namespace
} // namespace vz::test
