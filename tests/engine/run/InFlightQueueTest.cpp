// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/InFlightQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace vz::test {
namespace {

// The shredder around the queue: records the ends in the order it is given
// them; files are fake jobs that only say they are done.
class RecordingOwner : public InFlightQueue::Owner {
public:
    void ServeIfDue() override
    {
        ++serves;
        if (onServe)
            onServe();
    }
    std::chrono::steady_clock::time_point NextServing() const override
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    }
    bool Stopping() const override { return stopping; }
    ShredOutcome Finish(InFlightQueue::Pending& pending) override
    {
        finished.push_back(pending.path);
        return pending.job ? pending.job->outcome : pending.outcome;
    }

    int serves = 0;
    bool stopping = false;
    std::function<void()> onServe;
    std::vector<std::string> finished;
};

class InFlightQueueTest : public ::testing::Test {
protected:
    InFlightQueueTest()
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        folder = UniqueFd(ends[0]);
        other = UniqueFd(ends[1]);
    }

    // A fake file job: "slow" waits until released; every job notes when it ran.
    void Run(FileJob& job)
    {
        if (job.name == "slow")
            released.wait();
        const std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(job.name);
    }

    void Start(const std::string& name) { queue.StartFile(folder.Get(), name, name, 1, nullptr); }

    UniqueFd folder;  // any handle: the queue only duplicates it for the job
    UniqueFd other;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::string> ran;
    RecordingOwner owner;
    InFlightQueue queue{owner, [this](FileJob& job) { Run(job); }, 4};
};

// Files end on the I/O threads in any order; their ends are taken in the
// order they were started, and a folder step queued behind them comes last.
TEST_F(InFlightQueueTest, EndsAreTakenInTheOrderStarted)
{
    Start("slow");
    Start("b");
    Start("c");
    InFlightQueue::Pending box;
    box.kind = InFlightQueue::Pending::Kind::FolderBox;
    box.path = "folder";
    queue.Queue(std::move(box));
    // The slow file is let go only while the queue waits for it, serving the window.
    owner.onServe = [this] {
        const std::lock_guard<std::mutex> lock(mutex);
        if (ran.size() == 2) {
            release.set_value();
            owner.onServe = nullptr;
        }
    };
    queue.FinishAll();
    EXPECT_EQ(owner.finished, (std::vector<std::string>{"slow", "b", "c", "folder"}));
    // b and c run side by side on two I/O threads, in either order; the slow
    // one only after both.
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_THAT((std::vector<std::string>{ran[0], ran[1]}), ::testing::UnorderedElementsAre("b", "c"));
    EXPECT_EQ(ran[2], "slow");
    EXPECT_TRUE(queue.Empty());
}

// With the queue full, a new file first takes the end of the oldest.
TEST_F(InFlightQueueTest, NewFileMakesRoomByTakingTheOldestEnd)
{
    release.set_value();
    for (const char* name : {"a", "b", "c", "d"})
        Start(name);
    EXPECT_TRUE(owner.finished.empty());
    Start("e");
    EXPECT_EQ(owner.finished, (std::vector<std::string>{"a"}));
    EXPECT_EQ(queue.OldestFile()->name, "b");
    queue.FinishAll();
    EXPECT_EQ(owner.finished, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(queue.OldestFile(), nullptr);
}

TEST_F(InFlightQueueTest, NoFileStartsOnceAStopWasAskedFor)
{
    owner.stopping = true;
    Start("a");
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(ran.empty());
}

} // namespace
} // namespace vz::test
