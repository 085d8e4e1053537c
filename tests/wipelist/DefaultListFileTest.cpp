// SPDX-License-Identifier: GPL-3.0-or-later
#include "wipelist/DefaultListFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QToolButton>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorReport.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "support/ScratchMount.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {

using Lines = std::vector<std::string>;
using Rows_t = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

// Lists a folder's entries in readdir order, leaving out "." and "..". A folder that cannot be
// opened gives an empty vector, not an exception, so a check on it fails instead of aborting the
// test. The save tests compare the result with a single name, so a temporary file left beside the
// list shows up as an extra element.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// ---- reading rules -------------------------------------------------------

struct SplitCase {
    // Becomes the generated test name, so it must be made of letters and digits only and differ
    // from every other case's name.
    const char* name;
    // Cases that hold a NUL are built with the s literal, so the std::string keeps the bytes after
    // the NUL instead of ending at it.
    std::string bytes;
    Lines lines;
};

class SplitListFileLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitListFileLinesTest, CutsLinesAsTheListFileIsRead)
{
    EXPECT_EQ(SplitListFileLines(GetParam().bytes), GetParam().lines);
}

// The table pins the splitting rules. CR, LF and CRLF each end one line, while CR CR LF and LF CR
// end two: "/a\r\r\n/b" gives "/a", "", "/b". A final line end is optional. A lone "\r\n" gives
// one empty line and an empty file gives none. A NUL stops the reading wherever it falls, dropping
// every byte after it. Lines are never trimmed, decoded or de-duplicated.
INSTANTIATE_TEST_SUITE_P(
    ReadingRules, SplitListFileLinesTest,
    ::testing::Values(
        SplitCase{"CrLf", "/a\r\n/b\r\n", {"/a", "/b"}},
        SplitCase{"LoneLf", "/a\n/b\n", {"/a", "/b"}},
        SplitCase{"LoneCr", "/a\r/b\r", {"/a", "/b"}},
        SplitCase{"CrCrLfGivesAnEmptyLine", "/a\r\r\n/b\r\n", {"/a", "", "/b"}},
        SplitCase{"LfCrIsTwoEnds", "/a\n\r/b", {"/a", "", "/b"}},
        SplitCase{"MissingFinalLineEnd", "/a\r\n/b", {"/a", "/b"}},
        SplitCase{"EmptyFile", "", {}},
        SplitCase{"OnlyALineEnd", "\r\n", {""}},
        SplitCase{"EmptyLineInTheMiddle", "/a\r\n\r\n/b\r\n", {"/a", "", "/b"}},
        SplitCase{"TwoEmptyLinesAtTheEnd", "/a\r\n\r\n\r\n", {"/a", "", ""}},
        SplitCase{"NulEndsTheReading", "/a\r\n/b\0/c\r\n/d\r\n"s, {"/a", "/b"}},
        SplitCase{"NulRightAfterALineEnd", "/a\r\n\0/b\r\n"s, {"/a"}},
        SplitCase{"NulFirst", "\0/a\r\n"s, {}},
        SplitCase{"DuplicatedLinesStay", "/a\r\n/a\r\n", {"/a", "/a"}},
        SplitCase{"BlanksAreNotTrimmed", "  /a b \t\r\n", {"  /a b \t"}},
        SplitCase{"BytesThatAreNotUtf8", "/d\xff\xfe/\xe9t\xe9\r\n", {"/d\xff\xfe/\xe9t\xe9"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(FormatListFileTest, EndsEveryLineWithCrLfAndReadsBackTheSame)
{
    // A blank line, a relative path, a byte that is not UTF-8 and blanks at both ends all survive
    // FormatListFile followed by SplitListFileLines unchanged.
    const Lines lines{"/a b/c", "", "rel", "/d\xff", " /x "};
    const std::string bytes = FormatListFile(lines);
    EXPECT_EQ(bytes, "/a b/c\r\n\r\nrel\r\n/d\xff\r\n /x \r\n");
    EXPECT_EQ(SplitListFileLines(bytes), lines);
    // An empty list formats to zero bytes. A lone CRLF would read back as one empty line, as the
    // OnlyALineEnd case shows.
    EXPECT_EQ(FormatListFile({}), "");
}

// ---- saving and reading the file ------------------------------------------

TEST(WriteListFileAtomicallyTest, ReplacesTheFileAndLeavesNothingElseBehind)
{
    TempDir dir;
    // The old content is longer than the new, so a write in place that did not truncate would
    // leave its tail, and the byte comparison below would catch it.
    const std::string path = dir.WriteFile("Wipefiles.wfl", "old content that is longer\r\n");
    ::chmod(path.c_str(), 0640);

    WriteListFileAtomically(path, "/new\r\n");

    EXPECT_EQ(ReadFileBytes(path), "/new\r\n");
    // A single name left in the folder shows that no temporary file outlives the replace.
    EXPECT_THAT(NamesIn(dir.Path()), ::testing::ElementsAre("Wipefiles.wfl"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode. 0640 differs from what a fresh file usually gets, so a new file that did
    // not copy the mode would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the user's permissions of the list are kept";
}

TEST(WriteListFileAtomicallyTest, CreatesAMissingFile)
{
    TempDir dir;
    WriteListFileAtomically(dir / "Wipefiles.wfl", "/a\r\n");
    EXPECT_EQ(ReadFileBytes(dir / "Wipefiles.wfl"), "/a\r\n");
    EXPECT_THAT(NamesIn(dir.Path()), ::testing::ElementsAre("Wipefiles.wfl"));
}

TEST(WriteListFileAtomicallyTest, MissingFolderIsCannotCreate)
{
    TempDir dir;
    const std::string path = dir / "gone/Wipefiles.wfl";
    // The parent folder does not exist. The message names the full list path, not the folder.
    EXPECT_EQ(ErrorOf([&] { WriteListFileAtomically(path, "/a\r\n"); }), "Cannot create file " + path);
}

TEST(WriteListFileAtomicallyTest, FolderInTheWayIsCannotCreateAndStaysWhole)
{
    TempDir dir;
    const std::string path = dir / "Wipefiles.wfl";
    // A folder with content sits where the list file should go. It must be neither replaced nor
    // emptied, and no temporary sibling may stay beside it.
    dir.WriteFile("Wipefiles.wfl/inside", "kept");
    EXPECT_EQ(ErrorOf([&] { WriteListFileAtomically(path, "/a\r\n"); }), "Cannot create file " + path);
    EXPECT_EQ(ReadFileBytes(path + "/inside"), "kept");
    EXPECT_THAT(NamesIn(dir.Path()), ::testing::ElementsAre("Wipefiles.wfl"));
}

TEST(WriteListFileAtomicallyTest, ListFileThatIsALinkStaysALink)
{
    TempDir dir;
    TempDir elsewhere;
    const std::string target = elsewhere.WriteFile("my list", "/old\r\n");
    const std::string path = dir / "Wipefiles.wfl";
    // The list name is a symlink into another folder. After the save, lstat must still see a link
    // and the target must hold the new bytes, and neither folder may gain a stray entry.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);

    WriteListFileAtomically(path, "/new\r\n");

    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
    EXPECT_EQ(ReadFileBytes(target), "/new\r\n");
    EXPECT_THAT(NamesIn(dir.Path()), ::testing::ElementsAre("Wipefiles.wfl"));
    EXPECT_THAT(NamesIn(elsewhere.Path()), ::testing::ElementsAre("my list"));
}

// A write that fails part way (here: the file-size limit, which binds root
// too) must leave the old list whole and no temporary file behind.
class FileSizeLimit {
public:
    // Ignores SIGXFSZ before the limit is lowered. Otherwise a write past the limit would kill the
    // whole test process by default. Ignored, the write fails with EFBIG instead. Only the soft
    // limit changes and the hard limit stays as it was, so the destructor can raise the soft limit
    // again without privilege.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts the old limit back before the old signal disposition, the reverse of the constructor.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // The limits as getrlimit reported them before this object lowered the soft one.
    rlimit old_{};
    // The SIGXFSZ disposition that std::signal returned, restored on destruction.
    void (*oldHandler_)(int) = nullptr;
};

TEST(WriteListFileAtomicallyTest, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.WriteFile("Wipefiles.wfl", "/old/one\r\n/old/two\r\n");
    std::string message;
    {
        // An 8-byte limit against 4098 bytes of content makes the write fail part way. The limit
        // lives in its own block, so it is lifted before ReadFileBytes and the checks run.
        FileSizeLimit limit(8);
        message = ErrorOf([&] { WriteListFileAtomically(path, std::string(4096, 'x') + "\r\n"); });
    }
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadFileBytes(path), "/old/one\r\n/old/two\r\n");
    EXPECT_THAT(NamesIn(dir.Path()), ::testing::ElementsAre("Wipefiles.wfl"));
}

TEST(ReadListFileTest, ReadsEveryByteAndNamesTheFileWhenItCannot)
{
    TempDir dir;
    std::string big;
    // 20000 lines of at least 16 bytes each come to well over 300 KB. A reader that stopped after
    // one partial read would return a shorter string.
    for (int i = 0; i < 20000; ++i)
        big += "/folder/file " + std::to_string(i) + "\r\n";
    const std::string path = dir.WriteFile("Wipefiles.wfl", big);
    EXPECT_EQ(ReadListFile(path), big);

    EXPECT_EQ(ErrorOf([&] { ReadListFile(dir / "missing.wfl"); }), "Cannot open file " + dir / "missing.wfl");
    const std::string folder = dir.MakeDir("afolder");
    // A folder must be refused with the same message as a missing file, not read as an empty list.
    EXPECT_EQ(ErrorOf([&] { ReadListFile(folder); }), "Cannot open file " + folder);
    // A pipe with nobody writing to it would otherwise hold the window for ever.
    const std::string pipe = dir / "pipe.wfl";
    // A fifo with no writer must be refused. Opening it for reading would block until a writer
    // appeared.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf([&] { ReadListFile(pipe); }), "Cannot open file " + pipe);
}

// ---- the list commands around the file ------------------------------------

class DefaultListCommandsTest : public BoxCheckedTest {
protected:
    // dialogs comes from the base class. The view, button and desktop members are declared before
    // list, so they exist when it is built. The lambda reads wiping on each call, so a test can
    // start or end a run after construction.
    DefaultListCommandsTest()
        : list(&view, &removeButton, dialogs, desktop, [this] { return wiping; })
    {
    }

    // Ends in "/" because the commands take a folder and append the file name, giving install +
    // "/Wipefiles.wfl" for ListFile().
    std::string InstallDir() const { return install.Path() + "/"; }
    std::string ListFile() const { return InstallDir() + "Wipefiles.wfl"; }

    // Caption and status of each row, in view order, for whole-list comparisons.
    Rows_t Rows() const
    {
        Rows_t rows;
        for (int row = 0; row < list.Count(); ++row)
            rows.emplace_back(list.Caption(row), list.Status(row));
        return rows;
    }

    // The user's own list lives here; nothing of the real user's is touched.
    std::string OwnListFile() const { return data / "VeviZarivoz/Wipefiles.wfl"; }

    TempDir install;
    TempDir files;
    TempDir data;
    // Declared after data, so data.Path() exists when this is built. It is destroyed before data,
    // putting the variable back first.
    ScopedEnv dataEnv{"XDG_DATA_HOME", data.Path()};
    ScriptedDesktop desktop;
    bool wiping = false;
    TListView view;
    QToolButton removeButton;
    WipeList list;
};

TEST_F(DefaultListCommandsTest, SavedBytesAreTheCaptionsEachWithCrLf)
{
    // The captions include an empty one, a relative one, one with bytes that are not UTF-8 and one
    // with blanks at both ends. All are written as they are.
    const std::vector<std::string> captions{files / "a file", "", "relative/path", "/d\xff\xfe/x", " padded "};
    for (const std::string& caption : captions)
        list.AddClassifiedEntry(caption);
    // Statuses are not part of the file: the "Deleted" row still saves as its caption alone.
    list.SetStatus(0, "Deleted");

    list.SaveasDefault1Click(InstallDir());

    EXPECT_EQ(ReadFileBytes(ListFile()),
              files / "a file" + "\r\n\r\nrelative/path\r\n/d\xff\xfe/x\r\n padded \r\n");
    ExpectAsked({});
}

// A name that holds a line break would come back from the file as two names,
// and the part after the break may be an existing file that was never listed
// (here "b" beside the list's own folder, "d" as a sibling folder's name).
TEST_F(DefaultListCommandsTest, SaveLeavesOutNamesWithLineBreaksAndNamesThemInOneNotice)
{
    const std::string first = files.WriteFile("first.txt", "1");
    const std::string withLf = files.WriteFile("a\nb", "secret");
    const std::string folder = files.MakeDir("kept folder");
    const std::string withCr = files.MakeDir("c\rd");
    const std::string last = files.WriteFile("last", "2");
    // What a split name would name instead.
    files.WriteFile("a", "not listed");
    // The "a" file and "d" folder exist so that a split name, had it been written, would load back
    // as an existing entry that was never listed.
    files.MakeDir("d");
    for (const std::string& path : {first, withLf, folder, withCr, last})
        list.AddClassifiedEntry(path);

    // Queues the OK answer for the notice that the save shows.
    dialogs.AnswerBox(IDOK);
    list.SaveasDefault1Click(InstallDir());

    EXPECT_EQ(ReadFileBytes(ListFile()), first + "\r\n" + folder + "\r\n" + last + "\r\n");
    // The notice lists each left-out name with its break written as a backslash and a letter, one
    // per line, then a blank line and the plural sentence.
    const std::string notice = files / "a\\nb\n" + files / "c\\rd\n" +
                               "\nEach of these entries cannot be kept in the default list: its name holds a line break.";
    // Loading afterwards shows only the three written rows, with kinds found on disk.
    list.Loadlist1Click(InstallDir());
    EXPECT_EQ(Rows(), (Rows_t{{first, "File"}, {folder, "Folder"}, {last, "File"}}));
    ExpectAsked({Box(notice, "Information", MB_TASKMODAL | MB_ICONINFORMATION)});
    EXPECT_TRUE(FileExists(withLf)) << "saving touches no listed file";
}

TEST_F(DefaultListCommandsTest, SaveOfOnlyNamesWithLineBreaksWritesAnEmptyList)
{
    // The older list must not survive when every entry is left out.
    install.WriteFile("Wipefiles.wfl", "/old\r\n");
    const std::string name = files.WriteFile("x\r\ny", "x");
    list.AddClassifiedEntry(name);

    dialogs.AnswerBox(IDOK);
    list.SaveasDefault1Click(InstallDir());

    EXPECT_EQ(ReadFileBytes(ListFile()), "") << "the older list is not kept in its place";
    list.Loadlist1Click(InstallDir());
    EXPECT_EQ(list.Count(), 0);
    // With one left-out entry the notice uses the singular sentence.
    ExpectAsked({Box(files / "x\\r\\ny\n\nThis entry cannot be kept in the default list: its name holds a line break.",
                     "Information", MB_TASKMODAL | MB_ICONINFORMATION)});
}

TEST(FitsListFileLineTest, OnlyLineBreaksKeepANameOut)
{
    // Only CR or LF rules a name out. A backslash followed by n as two characters, a 0x01 byte, a
    // tab and non-UTF-8 bytes all fit on a line.
    EXPECT_TRUE(FitsListFileLine(""));
    EXPECT_TRUE(FitsListFileLine(" /a b\t\x01\xff\\n "));
    EXPECT_FALSE(FitsListFileLine("/a\n"));
    EXPECT_FALSE(FitsListFileLine("\r/a"));
    EXPECT_FALSE(FitsListFileLine("/a\r\nb"));
}

TEST_F(DefaultListCommandsTest, SaveAndLoadGiveThePathsBackWithKindsFoundAnew)
{
    const std::string file = files.WriteFile("keep.txt", "x");
    const std::string folder = files.MakeDir("sub dir");
    const std::string gone = files.WriteFile("gone.txt", "x");
    // The duplicate "file" is saved twice and loads back twice.
    for (const std::string& path : {file, folder, gone, file})
        list.AddClassifiedEntry(path);
    list.SetStatus(0, "Deleted");
    list.SetStatus(1, "Stopped");
    list.SaveasDefault1Click(InstallDir());
    ::unlink(gone.c_str());

    list.Loadlist1Click(InstallDir());

    EXPECT_EQ(Rows(), (Rows_t{{file, "File"}, {folder, "Folder"}, {gone, "None"}, {file, "File"}}));
    ExpectAsked({});
}

TEST_F(DefaultListCommandsTest, SavingAnEmptyListDeletesTheFileAndLoadingThenSaysSo)
{
    install.WriteFile("Wipefiles.wfl", "/old\r\n");

    // Saving an empty list deletes the file instead of writing zero bytes.
    list.SaveasDefault1Click(InstallDir());
    EXPECT_FALSE(FileExists(ListFile()));

    list.AddClassifiedEntry("/kept");
    dialogs.AnswerBox(IDOK);
    // With no file, load shows the notice and keeps the row already listed instead of clearing the
    // list.
    list.Loadlist1Click(InstallDir());
    EXPECT_EQ(Rows(), (Rows_t{{"/kept", "None"}}));
    ExpectAsked(std::vector<AskedBox>{Box("There is no list file.", "Information",
                                                         MB_TASKMODAL | MB_ICONINFORMATION)});
}

TEST_F(DefaultListCommandsTest, FailedSaveRaisesAndKeepsTheOldFile)
{
    const std::string old = "/old/one\r\n/old/two\r\n";
    install.WriteFile("Wipefiles.wfl", old);
    list.AddClassifiedEntry(std::string(4096, 'p'));
    list.AddClassifiedEntry("/second");
    std::string message;
    {
        // 16 bytes cannot hold the 4096-byte first caption. The error propagates as an exception,
        // the old file stays and both rows stay listed.
        FileSizeLimit limit(16);
        message = ErrorOf([&] { list.SaveasDefault1Click(InstallDir()); });
    }
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadFileBytes(ListFile()), old);
    EXPECT_EQ(list.Count(), 2);

    // A program folder that does not exist gives a create error naming the full list path.
    const std::string missing = install.Path() + "/no such folder/";
    EXPECT_EQ(ErrorOf([&] { list.SaveasDefault1Click(missing); }),
              "Cannot create file " + missing + "Wipefiles.wfl");
}

// ---- the user's own list -----------------------------------------------------

// How a program folder is closed to writing. Installed from a package it
// belongs to root; here it is a read-only mount, which binds root too, or a
// folder without write permission, which binds everyone else.
struct ClosedFolderCase {
    const char* name;
    // true: a read-only tmpfs mount; false: a folder with mode 0555.
    bool readOnlyMount;
};

// Each case runs the default-list fixture with its install folder closed to writing in one of two
// ways.
class ClosedProgramFolderTest : public DefaultListCommandsTest,
                                public ::testing::WithParamInterface<ClosedFolderCase> {
protected:
    // The program folder, "/"-ended, holding a list file with content (none
    // when empty) and then closed to writing; "" with skip set when this
    // machine cannot close a folder that way.
    std::string ClosedProgramFolder(const std::string& content)
    {
        if (!GetParam().readOnlyMount) {
            // Root ignores a folder's mode bits, so under euid 0 the permission case is skipped
            // rather than passing without testing anything.
            if (::geteuid() == 0) {
                skip = "permissions do not bind root";
                return {};
            }
            // The list is written before the chmod, because no file can be created in the folder
            // afterwards.
            if (!content.empty())
                install.WriteFile("Wipefiles.wfl", content);
            ::chmod(install.Path().c_str(), 0555);
            return InstallDir();
        }
        // tmpfs scratch mount. A non-empty SkipReason means this machine cannot make one.
        mount = std::make_unique<ScratchMount>("tmpfs");
        skip = mount->SkipReason();
        if (!skip.empty())
            return {};
        // The list is written through a shell command before the remount, because a read-only
        // mount refuses writes even from root.
        if (!content.empty() && mount->Make("Wipefiles.wfl", "printf '%s' '" + content + "' > \"$F\"").empty())
            skip = "could not write the program folder's list";
        else if (std::system(("mount -o remount,ro '" + mount->Path() + "'").c_str()) != 0)
            skip = "this machine refuses to mount read-only";
        // Either a usable "/"-ended folder or "" with skip holding the reason the test reports
        // when it skips.
        return skip.empty() ? mount->Path() + "/" : std::string();
    }

    // Kept as a member, so the mount stays in place for the whole test.
    std::unique_ptr<ScratchMount> mount;
    std::string skip;
};

TEST_P(ClosedProgramFolderTest, SaveGoesToTheUsersOwnListAndLoadsComeFromIt)
{
    const std::string folder = ClosedProgramFolder("/from the program folder\r\n");
    if (folder.empty())
        GTEST_SKIP() << skip;
    // Until the user saves, the list that came with the program is the default.
    list.Loadlist1Click(folder);
    // Before the user has saved, the closed folder's own list is what loads.
    EXPECT_EQ(Rows(), (Rows_t{{"/from the program folder", "None"}}));

    const std::string file = files.WriteFile("keep.txt", "x");
    list.Clear1Click();
    list.AddClassifiedEntry(file);
    list.AddClassifiedEntry("/gone");
    list.SaveasDefault1Click(folder);

    // The save goes to the user's list under XDG_DATA_HOME, and the closed folder's file keeps its
    // bytes.
    EXPECT_EQ(ReadFileBytes(OwnListFile()), file + "\r\n/gone\r\n");
    EXPECT_EQ(ReadFileBytes(folder + "Wipefiles.wfl"), "/from the program folder\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((data / "VeviZarivoz").c_str(), &st), 0);
    // The data folder is created with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's data folder is the user's alone";

    list.Clear1Click();
    list.Loadlist1Click(folder);
    EXPECT_EQ(Rows(), (Rows_t{{file, "File"}, {"/gone", "None"}}));
    list.Clear1Click();
    // LoadAtStart reads the same user list as Loadlist1Click.
    list.LoadAtStart(folder, true);
    EXPECT_EQ(Rows(), (Rows_t{{file, "File"}, {"/gone", "None"}}));
    ExpectAsked({});
}

// A save that fails names the file in the program's own words; the reason
// comes beside them as the box's details.
TEST_P(ClosedProgramFolderTest, FailedSaveShowsTheBoxWithTheReason)
{
    const std::string folder = ClosedProgramFolder("");
    if (folder.empty())
        GTEST_SKIP() << skip;
    // Something else holds the name of the user's data folder.
    const std::string blocked = files.WriteFile("not a folder", "x");
    // Overrides the fixture's dataEnv. It is destroyed first, so the fixture's value returns
    // before dataEnv restores the original.
    ScopedEnv blockedData("XDG_DATA_HOME", blocked);
    list.AddClassifiedEntry("/a");
    ErrorReport errors(dialogs, "Vevizarivoz");
    dialogs.AnswerBox(IDOK);

    // Guard turns the exception into the error box and returns false.
    EXPECT_FALSE(errors.Guard([&] { list.SaveasDefault1Click(folder); }));

    // The box text is the message with a full stop added. The details are the system's text for
    // ENOTDIR.
    ExpectAsked({DetailedBox("Cannot create file " + blocked + "/VeviZarivoz/Wipefiles.wfl.", "Vevizarivoz",
                             MB_OK | MB_ICONERROR, "Not a directory")});
    // The file that blocked the folder keeps its content, and nothing appears in the closed folder
    // either.
    EXPECT_EQ(ReadFileBytes(blocked), "x");
    EXPECT_FALSE(FileExists(folder + "Wipefiles.wfl"));
}

INSTANTIATE_TEST_SUITE_P(
    ProgramFolder, ClosedProgramFolderTest,
    ::testing::Values(ClosedFolderCase{"ReadOnlyMount", true}, ClosedFolderCase{"NoWritePermission", false}),
    [](const ::testing::TestParamInfo<ClosedFolderCase>& info) { return std::string(info.param.name); });

// Once the user has a list of their own it is the default list, even where
// the program folder could be written to: what was saved is what loads.
TEST_F(DefaultListCommandsTest, UsersOwnListComesBeforeTheProgramFolders)
{
    install.WriteFile("Wipefiles.wfl", "/program\r\n");
    data.WriteFile("VeviZarivoz/Wipefiles.wfl", "/own\r\n");

    // Both lists exist, and the user's own list wins even though the program folder is writable.
    list.LoadAtStart(InstallDir(), true);
    EXPECT_EQ(Rows(), (Rows_t{{"/own", "None"}}));
    list.AddClassifiedEntry("/added");
    list.SaveasDefault1Click(InstallDir());
    EXPECT_EQ(ReadFileBytes(OwnListFile()), "/own\r\n/added\r\n");
    // Saving updates the user's list and leaves the program folder's list as it was.
    EXPECT_EQ(ReadFileBytes(ListFile()), "/program\r\n");
    list.Loadlist1Click(InstallDir());
    EXPECT_EQ(Rows(), (Rows_t{{"/own", "None"}, {"/added", "None"}}));
    ExpectAsked({});
}

TEST_F(DefaultListCommandsTest, FailedWriteShowsTheBoxWithTheReason)
{
    install.WriteFile("Wipefiles.wfl", "/old\r\n");
    list.AddClassifiedEntry(std::string(4096, 'p'));
    ErrorReport errors(dialogs, "Vevizarivoz");
    dialogs.AnswerBox(IDOK);
    {
        FileSizeLimit limit(16);
        // The same size-limit failure as FailedSaveRaisesAndKeepsTheOldFile, this time shown
        // through ErrorReport. The details are the system's text for EFBIG.
        EXPECT_FALSE(errors.Guard([&] { list.SaveasDefault1Click(InstallDir()); }));
    }
    ExpectAsked({DetailedBox("Stream write error.", "Vevizarivoz", MB_OK | MB_ICONERROR, "File too large")});
    EXPECT_EQ(ReadFileBytes(ListFile()), "/old\r\n");
}

// Saving is allowed while a run is going, unlike the commands that change the list.
TEST_F(DefaultListCommandsTest, SaveWorksDuringARun)
{
    list.AddClassifiedEntry("/a");
    wiping = true;
    list.SaveasDefault1Click(InstallDir());
    EXPECT_EQ(ReadFileBytes(ListFile()), "/a\r\n");
}

TEST_F(DefaultListCommandsTest, LoadReplacesTheListAndLeavesTheRemoveButtonAlone)
{
    // The file mixes CRLF and LF, holds a blank line and a duplicate, and lacks a final line end.
    // It gives four rows, all "None" because none of the paths exist.
    install.WriteFile("Wipefiles.wfl", "/x\r\n\r\n/x\n/y");
    list.AddClassifiedEntry("/before");
    view.topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(removeButton.isEnabled());

    list.Loadlist1Click(InstallDir());

    EXPECT_EQ(Rows(), (Rows_t{{"/x", "None"}, {"", "None"}, {"/x", "None"}, {"/y", "None"}}));
    // Replacing the rows drops the selected one, yet the button stays as it was.
    EXPECT_TRUE(removeButton.isEnabled());
    ExpectAsked({});
}

TEST_F(DefaultListCommandsTest, LoadDuringARunChangesNothing)
{
    install.WriteFile("Wipefiles.wfl", "/from file\r\n");
    list.AddClassifiedEntry("/listed");
    list.SetStatus(0, "Deleted");
    wiping = true;

    // During a run, loading neither replaces the rows nor reports the missing file after the
    // unlink. Status "Deleted" survives both.
    list.Loadlist1Click(InstallDir());
    ::unlink(ListFile().c_str());
    list.Loadlist1Click(InstallDir());

    EXPECT_EQ(Rows(), (Rows_t{{"/listed", "Deleted"}}));
    ExpectAsked({});
}

TEST_F(DefaultListCommandsTest, UnreadableFileEmptiesTheListAndNamesTheFile)
{
    // A link to nothing exists as a name but cannot be opened for reading.
    ASSERT_EQ(::symlink((install / "nowhere").c_str(), ListFile().c_str()), 0);
    list.AddClassifiedEntry("/listed");

    EXPECT_EQ(ErrorOf([&] { list.Loadlist1Click(InstallDir()); }), "Cannot open file " + ListFile());
    // The list is emptied before the open error is raised, so a failed load leaves no rows.
    EXPECT_EQ(list.Count(), 0);
    ExpectAsked({});
}

struct StartCase {
    const char* name;
    bool ticked;
    bool fileThere;
    Rows_t rows;
};

class LoadAtStartTest : public DefaultListCommandsTest, public ::testing::WithParamInterface<StartCase> {};

// A QToolButton starts enabled, so false at the end means the list disabled it itself and loading
// did not enable it again.
TEST_P(LoadAtStartTest, AppendsTheFileOnlyWhenAskedAndPresent)
{
    if (GetParam().fileThere)
        install.WriteFile("Wipefiles.wfl", "/one\r\n/one\r\n\r\n");
    list.LoadAtStart(InstallDir(), GetParam().ticked);
    EXPECT_EQ(Rows(), GetParam().rows);
    ExpectAsked({});
    EXPECT_FALSE(removeButton.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, LoadAtStartTest,
    ::testing::Values(StartCase{"BoxClear", false, true, {}},
                      StartCase{"TickedWithFile", true, true, {{"/one", "None"}, {"/one", "None"}, {"", "None"}}},
                      StartCase{"TickedWithoutFile", true, false, {}},
                      StartCase{"ClearWithoutFile", false, false, {}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz::test
