// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ShredderFixture.h"

namespace vz::test {
namespace {

// ---- the walk on folder handles ---------------------------------------------

// A folder elsewhere that holds the same names as the listed tree, read-only
// at the top, so that any step that went there by name would show.
void FillOutside(const TempDir& outside)
{
    outside.WriteFile("f", "outside f");
    outside.WriteFile("x", "outside x");
    outside.WriteFile("after", "outside after");
    outside.WriteFile("########", "outside cover");
    outside.WriteFile("sub/f", "outside sub/f");
    outside.WriteFile("b/x", "outside b/x");
    outside.WriteFile("b/y", "outside b/y");
    outside.WriteFile("l3/l4/f", "outside l3/l4/f");
    ASSERT_EQ(::chmod((outside / "f").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(outside.Path().c_str(), 0555), 0);
}

// Puts a link to target where folder was, after moving the folder to movedTo.
void SwapForLink(const std::string& folder, const std::string& movedTo, const std::string& target)
{
    ASSERT_EQ(::rename(folder.c_str(), movedTo.c_str()), 0) << folder;
    ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0) << folder;
}



// Another process swaps the folder that holds the file for a link to a folder
// elsewhere while the file is between two passes: the file has left the
// listed tree with its folder, so nothing more of it is written or removed
// where it went, and nothing in the other folder is touched.
TEST_F(ShredderTest, FolderAboveTheFileSwappedForALinkBetweenPassesChangesNothingOutside)
{
    TempDir outside;
    FillOutside(outside);
    const TreeSnapshot outsideBefore = SnapshotOf(outside.Path());
    const std::size_t size = 4096;
    const std::string root = dir.MakeDir("tree");
    const std::string sub = root + "/sub";
    const std::string file = dir.WriteFile("tree/sub/f", std::string(size, 's'));
    const std::string moved = dir / "moved";
    AtStep(ShredStep::PassBegins, "f", 2, [&] { SwapForLink(sub, moved, outside.Path()); });
    for (int i = 0; i < 2; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    ASSERT_TRUE(Exists(moved)) << "the swap did not happen";
    EXPECT_EQ(SnapshotOf(outside.Path()), outsideBefore);
    EXPECT_EQ(Names(moved), std::vector<std::string>{"f"}) << "the file was removed where its folder went";
    EXPECT_EQ(generator.State(), StateAfter(size)) << "a pass was written after its folder left the tree";
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_TRUE(S_ISLNK(ModeOf(sub))) << "the link in the listed tree is neither removed nor renamed";
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(sub), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
}

// The same with the file listed alone: its folder is the one the user named,
// held from the start.
TEST_F(ShredderTest, FolderOfAListedFileSwappedForALinkBetweenPassesChangesNothingOutside)
{
    TempDir outside;
    FillOutside(outside);
    const TreeSnapshot outsideBefore = SnapshotOf(outside.Path());
    const std::size_t size = 4096;
    const std::string sub = dir.MakeDir("sub");
    const std::string file = dir.WriteFile("sub/f", std::string(size, 's'));
    const std::string moved = dir / "moved";
    AtStep(ShredStep::PassBegins, "f", 2, [&] { SwapForLink(sub, moved, outside.Path()); });

    EXPECT_TRUE(shredder.ShredFile(file, 3));

    ASSERT_TRUE(Exists(moved)) << "the swap did not happen";
    EXPECT_EQ(SnapshotOf(outside.Path()), outsideBefore);
    EXPECT_EQ(Names(moved), std::vector<std::string>{});
    EXPECT_EQ(generator.State(), StateAfter(3 * size));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_TRUE(dialogs.Asked().empty());
}

// A folder two levels above the files is swapped while the walk is inside:
// the folder being emptied is held by its handle, so its files are shredded
// where they went; the folders whose names now lead elsewhere stay, each with
// its box, and nothing in the other folder changes.
TEST_F(ShredderTest, FolderAboveSwappedForALinkDuringTheWalkChangesNothingOutside)
{
    TempDir outside;
    FillOutside(outside);
    const TreeSnapshot outsideBefore = SnapshotOf(outside.Path());
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/a/b/x", "inside x");
    dir.WriteFile("tree/a/b/y", "inside y");
    const std::string a = root + "/a";
    const std::string moved = dir / "moved-a";
    // Right after the first of the two files is gone, one file at a time.
    shredder.SetFilesInFlight(1);
    AtStep(ShredStep::FileDone, Names(a + "/b").front(), 0, [&] { SwapForLink(a, moved, outside.Path()); });
    for (int i = 0; i < 2; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    ASSERT_TRUE(Exists(moved)) << "the swap did not happen";
    EXPECT_EQ(SnapshotOf(outside.Path()), outsideBefore);
    EXPECT_EQ(Names(moved), std::vector<std::string>{}) << "the held folder b was emptied and removed";
    EXPECT_EQ(state.WipedCount, 2);
    EXPECT_TRUE(S_ISLNK(ModeOf(a)));
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(a), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
}

// With only two folders held open, the walk comes back to a folder it had put
// aside through "..". Should the folder below have been moved meanwhile, ".."
// is another folder: it is not taken for the one left, and the walk ends
// there, one box per folder, with nothing outside touched.
TEST_F(ShredderTest, FolderPutAsideIsNotReachedAgainThroughAMovedFolder)
{
    TempDir outside;
    FillOutside(outside);
    const TreeSnapshot outsideBefore = SnapshotOf(outside.Path());
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/l1/l2/l3/l4/f", "deep");
    const std::string l2 = root + "/l1/l2";
    const std::string elsewhere = dir.MakeDir("elsewhere");
    shredder.SetOpenFolderLimit(2);
    host.onStatus = [&](const std::string& text) {
        if (text == "Wiping " + l2 + "/l3/l4/f")
            SwapForLink(l2, elsewhere + "/l2", outside.Path());
    };
    for (int i = 0; i < 3; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(SnapshotOf(outside.Path()), outsideBefore);
    // l2 was reached again from l3 (it is the folder l3 sits in, wherever
    // that is) and l3 removed from it; l1 could not be reached from there.
    EXPECT_EQ(Names(elsewhere), std::vector<std::string>{"l2"});
    EXPECT_EQ(Names(elsewhere + "/l2"), std::vector<std::string>{});
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_TRUE(S_ISLNK(ModeOf(l2)));
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(l2), "Information", kInformation),
                                                      Box(FolderUnable(root + "/l1"), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
}

class OpenFolderLimitTest : public ShredderTest, public ::testing::WithParamInterface<std::size_t> {};

// However few folders are held open, a tree is shredded alike: the same
// files in the same order, the same statuses, everything gone.
TEST_P(OpenFolderLimitTest, TreeIsShreddedAsWithEveryFolderOpen)
{
    const std::string root = dir.MakeDir("tree");
    std::vector<std::string> files;
    std::string level = "tree";
    for (int depth = 0; depth < 8; ++depth) {
        level += "/d" + std::to_string(depth);
        files.push_back(dir.WriteFile(level + "/file", std::string(10 + depth, 'f')));
        files.push_back(dir.WriteFile(level + "/side/leaf", "leaf"));
        dir.MakeDir(level + "/empty");
    }
    shredder.SetOpenFolderLimit(GetParam());
    host.coverTimes = 1;

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(state.WipedCount, static_cast<int>(files.size()));
    for (const std::string& file : files)
        EXPECT_EQ(std::count(host.statuses.begin(), host.statuses.end(), "Wiping " + file), 1) << file;
    EXPECT_EQ(host.statuses.size(), 1 + files.size() + 8 * 3) << "one per folder and file";
    EXPECT_TRUE(Names(dir.Path()).empty());
    EXPECT_TRUE(dialogs.Asked().empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, OpenFolderLimitTest, ::testing::Values(2, 3, 64),
                         [](const auto& info) { return "open" + std::to_string(info.param); });

struct SwappedFileCase {
    const char* title;
    // Puts something else under the name path, given a file outside.
    std::function<void(const std::string& path, const std::string& outsideFile)> swap;
    std::string content;  // what is then under the name
};

class SwappedFileTest : public ShredderTest, public ::testing::WithParamInterface<SwappedFileCase> {};

// Each pass opens the file by its name again. When it finds another file
// there than the first pass did, that file is not written, and the shred
// fails with the usual box; the listed file keeps what it got so far.
TEST_P(SwappedFileTest, PassThatFindsAnotherFileUnderTheNameFails)
{
    TempDir outside;
    const std::string outsideFile = outside.WriteFile("other", "outside content");
    const std::size_t size = 4096;
    const std::string path = dir.WriteFile("f", std::string(size, 's'));
    const std::string first = dir / "first";
    AtStep(ShredStep::PassBegins, "f", 2, [&] {
        ASSERT_EQ(::rename(path.c_str(), first.c_str()), 0);
        GetParam().swap(path, outsideFile);
    });
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFile(path, 3));

    ASSERT_TRUE(Exists(first)) << "the swap did not happen";
    EXPECT_EQ(ReadFileBytes(path), GetParam().content);
    EXPECT_EQ(ReadFileBytes(outsideFile), "outside content");
    EXPECT_EQ(FirstDifference(ReadFileBytes(first), OverwriteSequence(0, size)), -1) << "the listed file has its first pass";
    EXPECT_EQ(generator.State(), StateAfter(size)) << "nothing was generated for the other file";
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(Unable(path), "Information", kInformation)});
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].first, path);
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::Replaced));
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedFileTest,
    ::testing::Values(SwappedFileCase{"AnotherFile",
                                      [](const std::string& path, const std::string&) {
                                          std::ofstream(path) << "other content";
                                      },
                                      "other content"},
                      SwappedFileCase{"HardLinkToAFileOutside",
                                      [](const std::string& path, const std::string& outsideFile) {
                                          ASSERT_EQ(::link(outsideFile.c_str(), path.c_str()), 0);
                                      },
                                      "outside content"}),
    [](const auto& info) { return std::string(info.param.title); });


// ---- only through folder handles ----------------------------------------------


// Under strace, a folder shred names nothing below the listed folder by a
// path, and every call that names an entry of the tree does so relative to a
// folder handle: no path call, no AT_FDCWD.
TEST(ShredderTraceTest, TouchesTheListedTreeOnlyThroughFolderHandles)
{
    if (const std::string why = StraceUnavailable(); !why.empty())
        GTEST_SKIP() << why;

    TempDir dir;
    TempDir outside;
    outside.WriteFile("target-file", "outside");
    const std::string listed = dir.MakeDir("listed-folder");
    const std::vector<std::string> names = {
        "listed-folder", "top-file", ".hidden-file", "read-only-file", "sub-folder", "inner-file",
        "deeper-folder", "bottom-file", "link-out", "fifo-node", "empty-folder", "########",
    };
    dir.WriteFile("listed-folder/top-file", std::string(5000, 't'));
    dir.WriteFile("listed-folder/.hidden-file", "h");
    ASSERT_EQ(::chmod(dir.WriteFile("listed-folder/read-only-file", "r").c_str(), 0400), 0);
    dir.WriteFile("listed-folder/sub-folder/inner-file", "i");
    dir.WriteFile("listed-folder/sub-folder/########", "taken cover name");
    dir.WriteFile("listed-folder/sub-folder/deeper-folder/bottom-file", "b");
    ASSERT_EQ(::symlink((outside / "target-file").c_str(), (listed + "/link-out").c_str()), 0);
    ASSERT_EQ(::mkfifo((listed + "/fifo-node").c_str(), 0600), 0);
    dir.MakeDir("listed-folder/empty-folder");
    const std::string trace = outside / "trace.txt";

    // The leak checker of a sanitizer build cannot work under ptrace.
    const int code = RunShell("cd / && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -s 4096 -e trace=%file,%desc -o '"
                              + trace + "' '"
                         VZ_SHRED_FOLDER_DRIVER "' '" + listed + "' 2>/dev/null");

    EXPECT_EQ(code, 0) << "the driver did not remove the folder";
    EXPECT_FALSE(Exists(listed));
    std::ifstream in(trace);
    ASSERT_TRUE(in) << "no trace written";
    int namedCalls = 0;
    for (std::string line; std::getline(in, line);) {
        bool namesTreeEntry = false;
        for (const std::string& text : QuotedStrings(line)) {
            EXPECT_NE(text.rfind(listed + "/", 0), 0u) << "a path below the listed folder: " << line;
            for (const std::string& name : names)
                namesTreeEntry = namesTreeEntry || text == name || (name == "########" && text.rfind(name, 0) == 0);
        }
        if (!namesTreeEntry)
            continue;
        ++namedCalls;
        const std::size_t open = line.find('(');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string firstArgument = line.substr(open + 1, line.find_first_of(",)", open) - open - 1);
        EXPECT_TRUE(!firstArgument.empty() && std::all_of(firstArgument.begin(), firstArgument.end(), ::isdigit))
            << "an entry of the tree named other than relative to a folder handle: " << line;
        EXPECT_EQ(line.find("AT_FDCWD"), std::string::npos) << line;
    }
    EXPECT_GT(namedCalls, 20) << "the trace does not show the walk";
}

} // namespace
} // namespace vz::test
