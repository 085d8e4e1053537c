// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ShredderFixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace vz::test {
namespace {

// ---- files in flight ---------------------------------------------------------

// A stop while files are in flight: no file is started after it, each file in
// flight is either gone or still under its own name, and the only box is the
// folder's, as with one file at a time.
TEST_F(ShredderTest, StopWithFilesInFlightStartsNoMoreAndLeavesTheRestUnderTheirNames)
{
    const std::string root = dir.MakeDir("tree");
    const std::string content(300 * 1024, 'k');
    // Read-only, so that even a look that only clears the mark shows.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(::chmod(dir.WriteFile("tree/f" + std::to_string(i), content).c_str(), 0400), 0);
    const std::vector<std::string> order = Names(root);  // the order the walk starts them in
    shredder.SetFilesInFlight(4);
    // The first four hold their first pass until the window has been served
    // with all four in flight; the user clicks Stop in that pump.
    std::atomic<int> opened = 0;
    std::atomic<bool> stopClicked = false;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::PassOpened && event.pass == 1) {
            ++opened;
            EXPECT_TRUE(WaitFor([&] { return stopClicked.load(); }));
        }
    });
    host.onPump = [&](int) {
        if (opened == 4 && !state.StopRequested) {
            state.StopRequested = true;
            stopClicked = true;
        }
    };
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(opened, 4) << "a file was started after the stop";
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(FolderUnable(root), "Information", kInformation)});
    int gone = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string path = root + "/" + order[i];
        if (i < 4 && !Exists(path))
            ++gone;
        else if (i >= 4)
            EXPECT_TRUE(ReadFileBytes(path) == content && (ModeOf(path) & 07777) == 0400)
                << order[i] << " was touched after the stop";
        else
            EXPECT_EQ(ReadFileBytes(path).size(), content.size()) << order[i];
    }
    EXPECT_EQ(state.WipedCount, gone);
    for (const std::string& name : Names(root))
        EXPECT_EQ(name.find("########"), std::string::npos) << "a file in flight was left under a cover name";
}

// Two files in flight fail, the later-started one first: their boxes still
// come in the order the files were started, one at a time, and the files in
// flight meanwhile wait at their next step until the box is answered.
TEST_F(ShredderTest, FailuresOfFilesInFlightAreShownInTheOrderTheyWereStarted)
{
    const std::string root = dir.MakeDir("tree");
    for (const char* name : {"a", "b", "c", "d"})
        dir.WriteFile(std::string("tree/") + name, std::string(4096, 'x'));
    const std::vector<std::string> order = Names(root);
    const std::string first = order[0];
    const std::string second = order[1];
    TempDir aside;
    // Another file is put under the name before the second pass: that pass fails.
    const auto replace = [&](const std::string& name) {
        ASSERT_EQ(::rename((root + "/" + name).c_str(), (aside / name).c_str()), 0);
        std::ofstream(root + "/" + name) << "another file";
    };
    // The third file is in flight while the first box is up: it finishes
    // the pass it is in and waits before its next one until the box is answered.
    const std::string third = order[2];
    std::atomic<bool> secondDone = false;
    std::atomic<bool> boxShown = false;
    std::atomic<bool> thirdAtSecondPass = false;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::PassOpened && event.pass == 1 && event.name == third)
            EXPECT_TRUE(WaitFor([&] { return boxShown.load(); }));
        if (event.step == ShredStep::PassBegins && event.pass == 2 && event.name == third)
            thirdAtSecondPass = true;
        if (event.step == ShredStep::PassBegins && event.pass == 2 && event.name == second)
            replace(second);
        if (event.step == ShredStep::PassBegins && event.pass == 2 && event.name == first) {
            EXPECT_TRUE(WaitFor([&] { return secondDone.load(); }));
            replace(first);
        }
        if (event.step == ShredStep::FileDone && event.name == second)
            secondDone = true;
    });
    dialogs.OnNextBox([&] {
        boxShown = true;
        // Given a fair while to go on, which it must not take.
        for (int waited = 0; waited < 100 && !thirdAtSecondPass; ++waited)
            std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(thirdAtSecondPass) << "a file in flight went on while the box was up";
    });
    for (int i = 0; i < 3; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(root + "/" + first), "Information", kInformation),
                                                      Box(Unable(root + "/" + second), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
    ASSERT_EQ(host.failures.size(), 3u);
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::Replaced));
    EXPECT_EQ(state.WipedCount, 2);
    EXPECT_EQ(Names(root).size(), 2u) << "the two other files are gone";
    EXPECT_EQ(ReadFileBytes(root + "/" + first), "another file");
    EXPECT_EQ(ReadFileBytes(root + "/" + second), "another file");
}

// A folder is removed only once every file started in it is done, although
// the walk has gone on past it: the last file of a subfolder is held until
// the window has been served several times, and the tree still goes without
// a box, every file counted.
TEST_F(ShredderTest, FolderIsRemovedAfterItsLastFileOnly)
{
    const std::string root = dir.MakeDir("tree");
    for (const char* name : {"tree/sub/p", "tree/sub/q", "tree/sub/r", "tree/x", "tree/y"})
        dir.WriteFile(name, "data");
    const std::string last = Names(root + "/sub").back();
    std::atomic<int> pumps = 0;
    host.onPump = [&](int) { ++pumps; };
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::PassBegins && event.pass == 3 && event.name == last) {
            const int from = pumps;
            EXPECT_TRUE(WaitFor([&] { return pumps >= from + 5; }));
        }
    });

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(state.WipedCount, 5);
    EXPECT_TRUE(dialogs.Asked().empty());
    EXPECT_TRUE(Names(dir.Path()).empty());
}

// Empty files are handed to the I/O threads a few at a time, and a batch
// that is not full waits for more. A file started before them that waits on
// one of them (here its first pass waits until every empty file is done)
// must not wait for ever: the batch goes once a wait lasts past a serving.
TEST_F(ShredderTest, AFileWaitingOnEmptyFilesStartedAfterItIsNotHeldUpByTheirBatch)
{
    const std::string root = dir.MakeDir("tree");
    for (int i = 0; i < 5; ++i)
        dir.WriteFile("tree/f" + std::to_string(i), "");
    const std::vector<std::string> order = Names(root);
    const std::string first = order.front();  // the walk starts it before the empty ones
    dir.WriteFile("tree/" + first, std::string(4096, 'd'));
    std::atomic<int> emptyDone = 0;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::FileDone && event.name != first)
            ++emptyDone;
        if (event.step == ShredStep::PassBegins && event.pass == 1 && event.name == first)
            EXPECT_TRUE(WaitFor([&] { return emptyDone.load() == 4; })) << "the empty files were never handed over";
    });

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_TRUE(dialogs.Asked().empty());
    EXPECT_EQ(state.WipedCount, 5);
    EXPECT_FALSE(Exists(root));
}


// A file whose open finds no descriptor left is not failed: once the files
// in flight have given their handles back it runs again from its first
// pass. Here every free descriptor is taken just before the first file's
// first open, and given back when that file starts over.
TEST_F(ShredderTest, AFileThatFoundNoDescriptorLeftRunsAgainOnceTheOthersAreDone)
{
    const std::string root = dir.MakeDir("tree");
    for (int i = 0; i < 4; ++i)
        dir.WriteFile("tree/f" + std::to_string(i), std::string(4096, 'd'));
    const std::string first = Names(root).front();
    // A low limit, so that taking every descriptor is quick.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    std::mutex takenMutex;
    std::atomic<int> starts = 0;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step != ShredStep::PassBegins || event.pass != 1 || event.name != first)
            return;
        const std::lock_guard<std::mutex> lock(takenMutex);
        if (++starts == 1) {
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
        } else {
            for (const int fd : taken)
                ::close(fd);
            taken.clear();
        }
    });

    const bool removed = shredder.ShredFolder(root);

    for (const int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_TRUE(removed);
    EXPECT_GE(starts.load(), 2) << "the file ran once only: no descriptor was ever missing";
    EXPECT_TRUE(host.failures.empty()) << host.failures.front().second;
    EXPECT_EQ(state.WipedCount, 4);
    EXPECT_FALSE(Exists(root));
}

} // namespace
} // namespace vz::test
