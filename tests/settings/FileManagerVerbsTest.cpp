// SPDX-License-Identifier: GPL-3.0-or-later
// Installing and removing the context-menu entries: what is written, what is
// replaced, what is recorded, and what of the user's is never touched.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "VerbsFixture.h"
#include "settings/FileManagerVerbs.h"

namespace vz::test {
namespace {

// Drives InstallFileManagerVerbs and RemoveFileManagerVerbs against a scratch home set up by the
// FileManagerVerbs fixture, whose layout_ names each place an entry is expected to live. Each test
// makes a program folder, installs, inspects what was written (key files, scripts, Thunar's
// uca.xml and the manifest), then removes and checks what is left. Both calls return a list of
// messages, and an empty list means nothing went wrong. The manifest written by install is what
// later installs and removal go by, so several tests move, delete or pre-seed files to check that
// entries are still found, replaced or kept. Two parameterised suites run user-owned uca.xml files
// and blocked folders through the same install-then-remove cycle.
TEST_F(FileManagerVerbs, InstallWritesEveryEntryAndRemoveTakesAllAway)
{
    // The returned folder is what install is handed, and it is the folder whose program the
    // entries are later expected to start.
    const std::string dir = MakeProgram("opt/vz");
    // An empty message list is the success case. Any entry that could not be written would show up
    // here as a message, not as an exception.
    EXPECT_EQ(InstallFileManagerVerbs(dir), Strings{});

    // EntryFiles lists every per-file-manager entry file of the layout, so this loop checks each
    // one was created without the test naming them all.
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_TRUE(Exists(file)) << file;
    // Each file manager gets two entries, one for a selected file (false) and one for a folder
    // (true). The script-style ones must also carry the executable bit.
    for (const bool folder : {false, true}) {
        EXPECT_TRUE(IsExecutable(layout_.Dolphin(folder)));  // Dolphin ignores it otherwise
        EXPECT_TRUE(IsExecutable(layout_.Nautilus(folder)));
        EXPECT_TRUE(IsExecutable(layout_.Caja(folder)));
    }
    EXPECT_TRUE(IsExecutable(layout_.Launcher()));  // Nemo cannot name a starting folder itself

    // The two Dolphin entries are key files of type Service. They differ in their MimeType match:
    // every file for the file entry, directories only for the folder entry.
    const KeyFile fileMenu = ReadKeyFile(Read(layout_.Dolphin(false)));
    const KeyFile folderMenu = ReadKeyFile(Read(layout_.Dolphin(true)));
    EXPECT_EQ(fileMenu.at("Desktop Entry").at("Type"), "Service");
    EXPECT_EQ(fileMenu.at("Desktop Entry").at("MimeType"), "all/allfiles;");
    EXPECT_EQ(folderMenu.at("Desktop Entry").at("MimeType"), "inode/directory;");
    // The captions differ only in File and Folder. The same two captions recur for Nemo and Thunar
    // below.
    EXPECT_EQ(DolphinAction(false).at("Name"), "Brask File");
    EXPECT_EQ(DolphinAction(true).at("Name"), "Brask Folder");

    // In Nemo the file action excludes directories with "nodirs;" and asks for a single selection
    // with "s". The folder action matches only "dir;".
    const KeyFile nemoFile = ReadKeyFile(Read(layout_.Nemo(false)));
    const KeyFile nemoFolder = ReadKeyFile(Read(layout_.Nemo(true)));
    EXPECT_EQ(nemoFile.at("Nemo Action").at("Name"), "Brask File");
    EXPECT_EQ(nemoFile.at("Nemo Action").at("Extensions"), "nodirs;");
    EXPECT_EQ(nemoFile.at("Nemo Action").at("Selection"), "s");
    EXPECT_EQ(nemoFolder.at("Nemo Action").at("Name"), "Brask Folder");
    EXPECT_EQ(nemoFolder.at("Nemo Action").at("Extensions"), "dir;");

    // There was no user uca.xml before, so the file holds exactly our two actions, with the file
    // action first. The file action lists the five file categories instead of a catch-all, so it
    // never shows on directories.
    const std::vector<UcaAction> uca = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(uca.size(), 2u);
    EXPECT_EQ(uca[0].name, "Brask File");
    EXPECT_EQ(uca[0].id, "vevizarivoz-brask-file");
    EXPECT_EQ(uca[0].patterns, "*");
    EXPECT_EQ(uca[0].types, (Strings{"audio-files", "image-files", "other-files", "text-files", "video-files"}));
    EXPECT_EQ(uca[1].name, "Brask Folder");
    EXPECT_EQ(uca[1].id, "vevizarivoz-brask-folder");
    EXPECT_EQ(uca[1].types, Strings{"directories"});
    // The manifest records what install wrote. It must exist after install and be gone after
    // removal.
    EXPECT_TRUE(Exists(layout_.Manifest()));

    // Removal is not given the program folder. The moved-folders test below shows that it goes by
    // what the manifest recorded.
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
    // The user had no uca.xml before, so Thunar goes back to the system one.
    EXPECT_FALSE(Exists(layout_.Uca()));
    // Removal also deletes the manifest and the program's own folder under the data home, so that
    // no trace of the install is left.
    EXPECT_FALSE(Exists(layout_.Manifest()));
    EXPECT_FALSE(Exists(layout_.data + "/VeviZarivoz"));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});  // nothing left to remove, nothing to say
}

// Removing with nothing installed must not create the data or config homes, not even empty ones.
TEST_F(FileManagerVerbs, RemoveWithoutInstallTouchesNothing)
{
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(layout_.data));
    EXPECT_FALSE(Exists(layout_.config));
}

// Installs from one folder twice, then from a second folder, then from the first again. Each time
// the entries' commands must be swapped in place, never duplicated.
TEST_F(FileManagerVerbs, SecondInstallReplacesEntriesInsteadOfAddingThem)
{
    const std::string first = MakeProgram("first");
    const std::string second = MakeProgram("second=folder");  // the second one needs the launcher
    ASSERT_EQ(InstallFileManagerVerbs(first), Strings{});
    // The manifest text after the first install is the baseline. A repeat install from the same
    // folder must reproduce it byte for byte.
    const std::string manifestAfterFirst = Read(layout_.Manifest());
    ASSERT_EQ(InstallFileManagerVerbs(first), Strings{});
    EXPECT_EQ(Read(layout_.Manifest()), manifestAfterFirst);
    ASSERT_EQ(InstallFileManagerVerbs(second), Strings{});

    // Still exactly two Thunar actions after three installs: the earlier ones were replaced, not
    // kept beside the new ones.
    const std::vector<UcaAction> uca = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(uca.size(), 2u);
    // The file that is "clicked". Its parent plays the folder the file manager is showing, which
    // is the working folder of the launch.
    const std::string clicked = root_.WriteFile("files/x", "x");
    const std::string shown = ParentOf(clicked);
    // Launch runs the entry's command line, and Started gives what the program in the named folder
    // is expected to report for the clicked path. Equality therefore means the entry now starts
    // the second program.
    EXPECT_EQ(Launch(ThunarArgv(uca[0].command, clicked), shown), Started(second, clicked));
    EXPECT_EQ(Launch({layout_.Nautilus(false), clicked}, shown), Started(second, clicked));
    // Dolphin's Exec value is first unescaped as a key-file string and then has its field codes
    // expanded with the clicked path. The resulting argv must begin with the launcher.
    const Strings dolphin = ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(false).at("Exec")), clicked);
    EXPECT_EQ(dolphin.at(0), layout_.Launcher());
    EXPECT_EQ(Launch(dolphin, DolphinStartFolder(false, clicked)), Started(second, clicked));

    // Back to the first folder: every entry, the launcher too, is as the first install left it.
    ASSERT_EQ(InstallFileManagerVerbs(first), Strings{});
    // Going back to the first folder gives the first manifest exactly, so nothing of the second
    // install lingers in the record.
    EXPECT_EQ(Read(layout_.Manifest()), manifestAfterFirst);
    // The launcher itself was rewritten, so running it directly now starts the first program.
    EXPECT_EQ(Launch({layout_.Launcher(), clicked}), Started(first, clicked));
    EXPECT_EQ(Launch(ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(false).at("Exec")), clicked),
                     DolphinStartFolder(false, clicked)),
              Started(first, clicked));

    // After all the replacing, one removal still clears every entry. It also deletes uca.xml,
    // which had not existed before the first install.
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
    EXPECT_FALSE(Exists(layout_.Uca()));
}

// Entries written where the folders were at install time are removed from
// there, even when the variables point elsewhere by then; a new install in the
// new place takes the old entries away.
TEST_F(FileManagerVerbs, EntriesFollowTheManifestWhenTheFoldersMove)
{
    // The first install uses the original XDG folders.
    const std::string dir = MakeProgram("opt/vz");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    // A copy of the paths as they stood at the first install, kept so the old places can be
    // checked after the environment changes.
    const Layout before = layout_;
    {
        // Only the config home is moved, and only for this block. The data home stays, so the
        // entries under it stay where they are.
        ScopedEnv movedConfig("XDG_CONFIG_HOME", root_.Path() + "/home/config2");
        ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
        // Caja's scripts live under the config home. The reinstall must take them away from the
        // old place and write them under config2.
        for (const bool folder : {false, true}) {
            EXPECT_FALSE(Exists(before.Caja(folder)));
            EXPECT_TRUE(Exists(root_.Path() + "/home/config2/caja/scripts/Brask " + (folder ? "Folder" : "File")));
        }
        // Thunar's uca.xml moves the same way: the old file is gone and the new one holds our two
        // actions.
        EXPECT_FALSE(Exists(before.Uca()));
        EXPECT_EQ(OurUcaActions(ReadUca(Read(root_.Path() + "/home/config2/Thunar/uca.xml"))).size(), 2u);
    }
    // ScopedEnv has restored the original config home by now, yet removal must still find and
    // delete the entries under config2.
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(root_.Path() + "/home/config2/caja/scripts/Brask File"));
    EXPECT_FALSE(Exists(root_.Path() + "/home/config2/Thunar/uca.xml"));
    // The entries under the unchanged data home are removed as usual.
    EXPECT_FALSE(Exists(before.Dolphin(false)));
}

// One pre-existing user uca.xml. The label becomes the instance's name.
struct UcaCase {
    const char* label;
    // The exact bytes of the user's file, which removal is expected to give back unchanged.
    std::string original;
};

// Lets gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const UcaCase& c, std::ostream* out) { *out << c.label; }

class UserThunarActions : public FileManagerVerbs, public ::testing::WithParamInterface<UcaCase> {};

TEST_P(UserThunarActions, StayByteForByteThroughInstallAndRemove)
{
    const std::string& original = GetParam().original;
    // The user's uca.xml is seeded under the config home before anything is installed.
    root_.WriteFile("home/config/Thunar/uca.xml", original);
    // The original is parsed first to guard the case itself: a file that read as empty would make
    // the comparisons below prove nothing.
    const std::vector<UcaAction> userActions = ReadUca(original);
    ASSERT_FALSE(userActions.empty());
    const std::string dir = MakeProgram("opt/vz");

    // Installing twice checks that a repeat install neither duplicates our actions nor disturbs
    // the user's.
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    const std::vector<UcaAction> installed = ReadUca(Read(layout_.Uca()));
    // The user's actions stay first and in their order, with our two appended after them.
    ASSERT_EQ(installed.size(), userActions.size() + 2);
    for (std::size_t i = 0; i < userActions.size(); ++i) {
        EXPECT_EQ(installed[i].name, userActions[i].name);
        EXPECT_EQ(installed[i].command, userActions[i].command);
        EXPECT_EQ(installed[i].types, userActions[i].types);
    }
    EXPECT_EQ(OurUcaActions(installed).size(), 2u);

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    // The check compares raw bytes, not parsed actions. So the declaration order, the DOCTYPE,
    // comments, entities and CDATA must all come back exactly as they were.
    EXPECT_EQ(Read(layout_.Uca()), original);
}

// Two user files. One is laid out on a single line with the declaration's attributes swapped. The
// other mixes a DOCTYPE, a comment, entities, an xml:lang variant, non-ASCII text and CDATA, and
// all of it must survive the cycle.
INSTANTIATE_TEST_SUITE_P(
    Files, UserThunarActions,
    ::testing::Values(
        // As Thunar saves it: one line, attributes of the declaration swapped.
        UcaCase{"ThunarSaved",
                "<?xml encoding=\"UTF-8\" version=\"1.0\"?>\n<actions><action><icon>utilities-terminal</icon>"
                "<name>Open Terminal Here</name><unique-id>1395612389283071-1</unique-id>"
                "<command>exo-open --working-directory %f --launch TerminalEmulator</command>"
                "<description>Example for a custom action</description><patterns>*</patterns>"
                "<startup-notify/><directories/></action></actions>\n"},
        // Written by hand: a document type, comments, entities, other languages.
        UcaCase{"HandWritten",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE actions [\n  <!ELEMENT actions (action)+>\n]>\n"
                "<!-- my actions \xe2\x9c\x93 -->\n"
                "<actions>\n"
                "  <action>\n    <name>Grep &amp; count</name>\n    <name xml:lang=\"de\">Z\xc3\xa4hlen</name>\n"
                "    <unique-id>mine-1</unique-id>\n    <command>grep -c x %F &gt; /tmp/out</command>\n"
                "    <patterns>*.txt;*.md</patterns>\n    <text-files/>\n  </action>\n"
                "  <action><name>\xf0\x9f\x98\x80 Smile</name><command><![CDATA[echo <%f>]]></command>"
                "<patterns>*</patterns><directories/></action>\n"
                "</actions>\n"}),
    [](const ::testing::TestParamInfo<UcaCase>& info) { return info.param.label; });

// No manifest exists, yet install must recognise the stale action by its unique id and replace it,
// keeping the user's action ahead of ours.
TEST_F(FileManagerVerbs, StaleThunarActionsOfOursAreReplacedNotDoubled)
{
    // Our actions are there but the manifest that recorded them is gone.
    root_.WriteFile("home/config/Thunar/uca.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n"
                    "<action><name>Mine</name><command>true</command></action>\n"
                    "<action><name>Brask File</name><unique-id>vevizarivoz-brask-file</unique-id>"
                    "<command>'/old/VeviZarivoz' %f</command></action>\n"
                    "</actions>\n");
    ASSERT_EQ(InstallFileManagerVerbs(MakeProgram("opt/vz")), Strings{});
    const std::vector<UcaAction> actions = ReadUca(Read(layout_.Uca()));
    // Three actions: the user's one and our two. A doubled file action would make four.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].name, "Mine");
    EXPECT_EQ(OurUcaActions(actions).size(), 2u);
    // The action at index 1 is our rewritten file action, and the old program path must be gone
    // from its command.
    EXPECT_EQ(actions[1].command.find("/old/"), std::string::npos);
}

// With no user uca.xml, install starts the user file from the system-wide one under the scratch
// root's etc-xdg folder and adds our actions after it.
TEST_F(FileManagerVerbs, NewUcaFileStartsFromTheSystemOneAndGoesAgain)
{
    const std::string system =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><icon>utilities-terminal</icon>"
        "<name>Open Terminal Here</name><command>exo-open --working-directory %f</command>"
        "<patterns>*</patterns><directories/></action>\n</actions>\n";
    root_.WriteFile("etc-xdg/Thunar/uca.xml", system);
    ASSERT_EQ(InstallFileManagerVerbs(MakeProgram("opt/vz")), Strings{});

    const std::vector<UcaAction> actions = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(actions.size(), 3u);
    // The system's action comes first, copied over.
    EXPECT_EQ(actions[0].name, "Open Terminal Here");
    // The system file itself is only read, never written.
    EXPECT_EQ(Read(root_ / "etc-xdg/Thunar/uca.xml"), system);

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    // Removal deletes the user file it created, which leaves Thunar with the system copy.
    EXPECT_FALSE(Exists(layout_.Uca()));
}

// One folder made unusable by putting a plain file at its path.
struct BlockedCase {
    const char* label;
    std::string blockedFolder;  // made a plain file, relative to the home folder
    // Builds the messages install is expected to return, from the layout's paths.
    Strings (*expectedMessages)(const Layout&);
    // Lists the entry files, or uca.xml, that must not exist after install.
    Strings (*unwritten)(const Layout&);
};

// Lets gtest print the case by its label.
void PrintTo(const BlockedCase& c, std::ostream* out) { *out << c.label; }

class BlockedFolder : public FileManagerVerbs, public ::testing::WithParamInterface<BlockedCase> {};

// A file manager whose folder cannot be written gets a message naming each of
// its files; the other file managers still get their entries.
TEST_P(BlockedFolder, IsReportedByFileWhileTheOthersAreWritten)
{
    const BlockedCase& param = GetParam();
    // A plain file where a folder belongs makes creating anything beneath it fail, which the
    // messages report as "Not a directory".
    const std::string blocker = root_.WriteFile("home/" + param.blockedFolder, "not a folder");
    const std::string dir = MakeProgram("opt/vz");

    // The messages are compared as a whole list, so both their number and their order (file entry
    // before folder entry) must match.
    EXPECT_EQ(InstallFileManagerVerbs(dir), param.expectedMessages(layout_));
    const Strings unwritten = param.unwritten(layout_);
    // Every entry not listed as blocked must exist. The others are written whatever happened to
    // the blocked one.
    for (const std::string& file : layout_.EntryFiles()) {
        const bool blocked = std::find(unwritten.begin(), unwritten.end(), file) != unwritten.end();
        EXPECT_EQ(Exists(file), !blocked) << file;
    }
    // When Thunar is the blocked one there is no uca.xml to parse.
    const bool thunarBlocked = std::find(unwritten.begin(), unwritten.end(), layout_.Uca()) != unwritten.end();
    if (!thunarBlocked) {
        EXPECT_EQ(OurUcaActions(ReadUca(Read(layout_.Uca()))).size(), 2u);
    }

    // Removal stays silent about the blocked entries, because they were never written.
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
    // The blocking file belongs to the user and survives both calls untouched.
    EXPECT_EQ(Read(blocker), "not a folder");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BlockedFolder,
    ::testing::Values(
        BlockedCase{"Nemo", "data/nemo/actions",
                    [](const Layout& l) {
                        // Each failed file gets its own message, naming its full path and the
                        // system's error text.
                        return Strings{"Could not write the context-menu entry \"" + l.Nemo(false) + "\": Not a directory",
                                       "Could not write the context-menu entry \"" + l.Nemo(true) + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Nemo(false), l.Nemo(true)}; }},
        BlockedCase{"Dolphin", "data/kio",
                    [](const Layout& l) {
                        return Strings{
                            "Could not write the context-menu entry \"" + l.Dolphin(false) + "\": Not a directory",
                            "Could not write the context-menu entry \"" + l.Dolphin(true) + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Dolphin(false), l.Dolphin(true)}; }},
        BlockedCase{"Caja", "config/caja/scripts",
                    [](const Layout& l) {
                        return Strings{"Could not write the context-menu entry \"" + l.Caja(false) + "\": Not a directory",
                                       "Could not write the context-menu entry \"" + l.Caja(true) + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Caja(false), l.Caja(true)}; }},
        BlockedCase{"Thunar", "config/Thunar",
                    [](const Layout& l) {
                        // Thunar's two actions share one file, so a single message covers both.
                        return Strings{"Could not add the context-menu entries to \"" + l.Uca() + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Uca()}; }}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return info.param.label; });

// A file already at our entry path, which install did not make, is neither overwritten nor
// removed. The folder entry beside it is handled normally.
TEST_F(FileManagerVerbs, AUserFileUnderOurNameIsNeverOverwrittenOrRemoved)
{
    const std::string own = "#!/bin/sh\necho my own script\n";
    root_.WriteFile("home/data/nautilus/scripts/Brask File", own);
    const std::string dir = MakeProgram("opt/vz");

    // Exactly one message, naming the skipped path.
    EXPECT_EQ(InstallFileManagerVerbs(dir),
              Strings{"The context-menu entry \"" + layout_.Nautilus(false) +
                      "\" was not written: a file that this program did not make is already there."});
    EXPECT_EQ(Read(layout_.Nautilus(false)), own);
    // The folder entry is still written.
    EXPECT_TRUE(Exists(layout_.Nautilus(true)));

    // Removal reports nothing about the user's file and leaves it as it was.
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_EQ(Read(layout_.Nautilus(false)), own);
    EXPECT_FALSE(Exists(layout_.Nautilus(true)));
}

// An installed entry that was edited afterwards is kept by removal, with a message. The untouched
// entries and the manifest still go.
TEST_F(FileManagerVerbs, AnEntryTheUserChangedIsLeftInPlaceOnRemove)
{
    ASSERT_EQ(InstallFileManagerVerbs(MakeProgram("opt/vz")), Strings{});
    // Appending one line is enough to make the content differ from what install wrote.
    const std::string changed = Read(layout_.Caja(true)) + "# my change\n";
    root_.WriteFile("home/config/caja/scripts/Brask Folder", changed);

    EXPECT_EQ(RemoveFileManagerVerbs(),
              Strings{"The context-menu entry \"" + layout_.Caja(true) +
                      "\" was changed after it was installed, so it was left in place."});
    EXPECT_EQ(Read(layout_.Caja(true)), changed);
    EXPECT_FALSE(Exists(layout_.Caja(false)));
    // The manifest is deleted even though one of the entries it recorded stays.
    EXPECT_FALSE(Exists(layout_.Manifest()));
}

// With the manifest deleted, a second install must still take the earlier entries as its own and
// overwrite them without a message. Removal must then clear all of them.
TEST_F(FileManagerVerbs, AnEntryWhoseRecordWasLostIsStillReplaced)
{
    const std::string dir = MakeProgram("opt/vz");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    // unlink returns 0 on success, so the test stops here if the manifest could not be deleted.
    ASSERT_EQ(::unlink(layout_.Manifest().c_str()), 0);
    EXPECT_EQ(InstallFileManagerVerbs(dir), Strings{});
    // Still two Thunar actions: the old ones were recognised and replaced.
    EXPECT_EQ(OurUcaActions(ReadUca(Read(layout_.Uca()))).size(), 2u);
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
}

// A uca.xml that does not parse is left alone and reported, while every other entry file is still
// written.
TEST_F(FileManagerVerbs, UnreadableUcaFileIsLeftAloneAndReported)
{
    const std::string broken = "<actions><action><name>half";
    root_.WriteFile("home/config/Thunar/uca.xml", broken);
    const Strings messages = InstallFileManagerVerbs(MakeProgram("opt/vz"));
    ASSERT_EQ(messages.size(), 1u);
    // rfind at position 0 tests for a prefix. The message must begin with this text and may carry
    // the parser's detail after it.
    EXPECT_EQ(messages[0].rfind("Could not add the context-menu entries to \"" + layout_.Uca() + "\": it is not well-formed XML", 0), 0u)
        << messages[0];
    EXPECT_EQ(Read(layout_.Uca()), broken);
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_TRUE(Exists(file)) << file;
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    // Removal does not touch the unreadable file either.
    EXPECT_EQ(Read(layout_.Uca()), broken);
}

// A relative program folder is refused before anything is created: one message, and neither the
// data nor the config home appears.
TEST_F(FileManagerVerbs, ARelativeInstallFolderWritesNothing)
{
    EXPECT_EQ(InstallFileManagerVerbs("bin/"),
              Strings{"The context-menu entries were not written: the program folder \"bin/\" is not an absolute path."});
    EXPECT_FALSE(Exists(layout_.data));
    EXPECT_FALSE(Exists(layout_.config));
}

} // namespace
} // namespace vz::test
