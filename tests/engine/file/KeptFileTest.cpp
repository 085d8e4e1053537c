// SPDX-License-Identifier: GPL-3.0-or-later
// What a file that is kept is left as: its mode as it was, what a stop part
// way left said, nothing more of it touched once its folder left the tree,
// and an error of the program itself failing that one file, not the run.

#include "engine/ShredderFixture.h"

#include <gmock/gmock.h>

#include <new>
#include <stdexcept>

namespace vz::test {
namespace {

using ::testing::HasSubstr;

constexpr std::uint64_t kMiB = 1u << 20;

// A stop at a chosen point of a read-only file's passes: the file stays
// under its name with its mode, and a stop after bytes were written says
// how far the overwrite came.
TEST_F(ShredderTest, AFileStoppedPartWayKeepsItsModeAndSaysHowFarItCame)
{
    struct Case {
        const char* what;
        std::uint64_t size;
        ShredStep step;
        int pass;
        std::uint64_t written;  // ChunkWritten: the bytes of the pass
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"before anything was written", 64 * 1024, ShredStep::PassBegins, 1, 0, {}},
        {"between two passes", 64 * 1024, ShredStep::PassBegins, 2, 0,
         {"stopped after pass 1 of 3, at 100 %: partly overwritten, kept under its name"}},
        {"inside a pass", 20 * kMiB, ShredStep::ChunkWritten, 2, 8 * kMiB,
         {"stopped after pass 2 of 3, at 40 %: partly overwritten, kept under its name"}},
        // The stop is seen by the read-back of the last pass.
        {"after the last pass", 64 * 1024, ShredStep::PassDurable, 3, 64 * 1024,
         {"stopped after the last pass: fully overwritten, kept under its name"}},
    };
    for (const Case& c : cases) {
        const std::string path = ZeroFile(dir, "kept", c.size);
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        shredder.SetStepHook([&](const StepEvent& event) {
            if (event.step == c.step && event.pass == c.pass && event.written == c.written)
                shredder.Stop();
        });
        host.notes.clear();

        EXPECT_FALSE(shredder.ShredFile(path, 3)) << c.what;

        EXPECT_EQ(ModeOf(path) & 07777, 0444u) << c.what;
        std::vector<std::string> notes;
        for (const auto& note : host.notes) {
            EXPECT_EQ(note.first, path) << c.what;
            notes.push_back(note.second);
        }
        EXPECT_EQ(notes, c.notes) << c.what;
        EXPECT_TRUE(host.failures.empty()) << c.what;
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// The note in the window's words and on vzshred's line: how far a stop came,
// and how many other names keep a file of which only one name went.
TEST(FileNote, SaysHowFarAStopCameAndWhatOtherNamesKeep)
{
    constexpr std::uint64_t kSize = 1000;
    const struct {
        const char* what;
        FileNote note;
        std::string text, line;
    } cases[] = {
        {"inside a pass", [] { FileNote n; FileNote::StoppedPartWay(3, kSize, 1530, n); return n; }(),
         "stopped after pass 2 of 3, at 53 %: partly overwritten, kept under its name",
         "stopped part way (pass 2 of 3, 53 %): partly overwritten, kept"},
        {"after the last pass", [] { FileNote n; FileNote::StoppedPartWay(3, kSize, 3 * kSize, n); return n; }(),
         "stopped after the last pass: fully overwritten, kept under its name",
         "stopped after the last pass: fully overwritten, kept under its name"},
        {"one other name", FileNote::Linked(1),
         "linked: the file has 1 other name, which keeps it; only this name was removed, nothing was overwritten",
         "name removed, content kept by 1 other name"},
        {"two other names", FileNote::Linked(2),
         "linked: the file has 2 other names, which keep it; only this name was removed, nothing was overwritten",
         "name removed, content kept by 2 other names"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.note.Text(), c.text) << c.what;
        EXPECT_EQ(c.note.LineText(), c.line) << c.what;
    }
}

// A stop inside a file of a tree: the folders above it cannot go, and
// their boxes say which file the stop left partly overwritten, by its name
// below each folder.
TEST_F(ShredderTest, TheBoxesOfFoldersAboveAFileStoppedPartWaySayWhatTheStopLeft)
{
    const std::string root = dir.MakeDir("tree");
    dir.MakeDir("tree/sub");
    const std::string file = ZeroFile(dir, "tree/sub/big", 20 * kMiB);
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::ChunkWritten && event.pass == 2 && event.written == 8 * kMiB)
            shredder.Stop();
    });
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(root + "/sub"), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
    const std::string how = "stopped after pass 2 of 3, at 40 %: partly overwritten, kept under its name";
    ASSERT_EQ(host.failures.size(), 2u);
    EXPECT_EQ(host.failures[0].first, root + "/sub");
    EXPECT_THAT(host.failures[0].second, ::testing::EndsWith("\n\nStopped part way inside it:\nbig: " + how));
    EXPECT_EQ(host.failures[1].first, root);
    EXPECT_THAT(host.failures[1].second, ::testing::EndsWith("\n\nStopped part way inside it:\nsub/big: " + how));
    EXPECT_TRUE(FileExists(file));
}

// Someone moves a folder out of the listed tree while a file of it is
// between two passes: nothing more of that file is written or removed where
// the folder now is; the walk tells of the folder it no longer finds.
TEST_F(ShredderTest, AFileWhoseFolderLeftTheTreeBetweenPassesIsLeftAlone)
{
    const std::string root = dir.MakeDir("tree");
    dir.MakeDir("tree/sub");
    dir.WriteFile("tree/sub/file", std::string(64 * 1024, 'm'));
    const std::string away = dir / "away";
    std::atomic<int> laterPasses = 0;
    std::atomic<bool> moved = false;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.name != "file")
            return;
        if (event.step == ShredStep::PassBegins && event.pass == 2 && !moved) {
            EXPECT_EQ(::rename((root + "/sub").c_str(), away.c_str()), 0);
            moved = true;
        } else if (event.step == ShredStep::PassOpened && event.pass >= 2) {
            ++laterPasses;
        }
    });
    dialogs.AnswerBox(IDOK);

    shredder.ShredFolder(root);

    EXPECT_TRUE(Exists(away + "/file")) << "the file was removed from the folder's new place";
    EXPECT_EQ(laterPasses, 0) << "a pass was written after the folder left the tree";
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].first, root + "/sub");
    EXPECT_THAT(host.failures[0].second, HasSubstr("cannot remove the folder: No such file or directory."));
}

// A folder that keeps a file the run could not remove is left under its
// own name: it is not renamed to a cover name only to be renamed back.
TEST_F(ShredderTest, AFolderKnownToKeepAFileIsNotRenamedToTry)
{
    const std::string root = dir.MakeDir("tree");
    const std::string sub = dir.MakeDir("tree/sub");
    const std::string held = dir.WriteFile("tree/sub/held", "held");
    if (!LeasesWorkIn(dir))
        GTEST_SKIP() << "this file system does not tell of other openers";
    const OpenInOtherProcess other(held);
    FolderWatch watch(root);
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_TRUE(Exists(held));
    EXPECT_EQ(watch.Events(), std::vector<std::string>{}) << "a folder that keeps a file was renamed";
    ASSERT_EQ(host.failures.size(), 3u);
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::InUse));
    EXPECT_THAT(host.failures[1].second, HasSubstr("Directory not empty"));
    EXPECT_THAT(host.failures[2].second, HasSubstr("Directory not empty"));
}

// An exception on an I/O thread (here thrown by the step hook, where the
// program's own code could throw) fails that one file with a reason; the
// other files of the folder are shredded and the process goes on.
TEST_F(ShredderTest, AnErrorOfTheProgramInsideAFilesShredFailsThatFileOnly)
{
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* reason;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "failed unexpectedly: Cannot allocate memory."},
        {"any other", [] { throw std::runtime_error("no"); }, "failed unexpectedly."},
    };
    for (const Case& c : cases) {
        const std::string root = dir.MakeDir("tree");
        const std::string bad = dir.WriteFile("tree/bad", "bad");
        dir.WriteFile("tree/good1", "good");
        dir.WriteFile("tree/good2", "good");
        AtStep(ShredStep::PassBegins, "bad", 2, c.raise);
        host.failures.clear();
        dialogs.AnswerBox(IDOK);
        dialogs.AnswerBox(IDOK);

        EXPECT_FALSE(shredder.ShredFolder(root)) << c.what;

        EXPECT_EQ(Names(root), std::vector<std::string>{"bad"}) << c.what;
        ASSERT_EQ(host.failures.size(), 2u) << c.what;
        EXPECT_EQ(host.failures[0].first, bad);
        EXPECT_THAT(host.failures[0].second, ::testing::StartsWith(c.reason)) << c.what;
        ASSERT_EQ(::unlink(bad.c_str()), 0);
        ASSERT_EQ(::rmdir(root.c_str()), 0);
    }
}

// An entry that an error broke off with files still in flight (here the
// window's own event handling throws) leaves nothing behind for the next
// entry: that one waits for them, and its own outcome and count are its own.
TEST_F(ShredderTest, TheNextEntryWaitsForWhatABrokenOffEntryLeftInFlight)
{
    const std::string root = dir.MakeDir("tree");
    for (int i = 0; i < 8; ++i)
        dir.WriteFile("tree/f" + std::to_string(i), "content");
    const std::string next = dir.WriteFile("next", "next");
    shredder.SetFilesInFlight(4);
    std::atomic<int> held = 0;
    std::atomic<bool> released = false;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::PassOpened && event.name != "next") {
            ++held;
            EXPECT_TRUE(WaitFor([&] { return released.load(); }));
        }
    });
    host.onPump = [&](int) {
        if (held == 4)
            throw std::runtime_error("the window broke off");
    };
    EXPECT_THROW(shredder.ShredFolder(root), std::runtime_error);
    host.onPump = nullptr;
    released = true;
    state.WipedCount = 0;

    EXPECT_TRUE(shredder.ShredFile(next, 1));

    EXPECT_FALSE(Exists(next));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_TRUE(host.failures.empty());
}

} // namespace
} // namespace vz::test
