#include "engine/Shredder.h"

#include "engine/ByteGenerator.h"
#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "platform/Dialogs.h"
#include "platform/FailureReason.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vz::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kInformation = 0x2040;

// Where two byte strings first differ, or -1: readable failures for megabytes.
long long FirstDifference(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return a.size() == b.size() ? -1 : static_cast<long long>(common);
}

std::uint64_t StateAfter(std::uint64_t draws)
{
    std::uint64_t state = ByteGenerator::kInitialState;
    for (std::uint64_t i = 0; i < draws; ++i)
        state = state * ByteGenerator::kMultiplier + 1;
    return state;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

std::string SparseFile(const TempDir& dir, const std::string& name, off_t size)
{
    const std::string path = dir.WriteFile(name, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

// The window around the engine: records status texts, counts pumps and can
// act inside the Nth one (as a click on Stop would); boxes go to the
// scripted dialogs, which check that each one was expected.
class FakeHost : public EngineHost {
public:
    explicit FakeHost(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

    int pumps = 0;
    std::function<void(int)> onPump;
    std::vector<std::string> statuses;
    // Acts as another process would, at the moment a status text is set.
    std::function<void(const std::string&)> onStatus;
    int coverTimes = 3;

    void ProcessMessages() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }
    void SetStatusText(const std::string& text) override
    {
        statuses.push_back(text);
        if (onStatus)
            onStatus(text);
    }
    int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) override
    {
        return dialogs_.MessageBoxA(text, caption, flags);
    }
    // A failure box also records for whom it was shown and why.
    std::vector<std::pair<std::string, std::string>> failures;  // (path, reason)
    int ShowFailure(const std::string& path, const std::string& text, const std::string& caption, unsigned flags,
                    const std::string& reason) override
    {
        failures.emplace_back(path, reason);
        return MessageBoxA(text, caption, flags);
    }
    int CoverTimes() override { return coverTimes; }
    std::vector<ShredProgress> progress;
    void ReportProgress(const ShredProgress& p) override { progress.push_back(p); }

private:
    ScriptedDialogs& dialogs_;
};

// Renames and removals inside one folder, as the kernel reports them, so a
// test sees which cover name was used without any hook in the engine.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_CREATE), 0);
    }
    ~FolderWatch() { ::close(fd_); }

    std::vector<std::string> Events()
    {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                std::string what = (event->mask & IN_MOVED_FROM) ? "moved_from"
                    : (event->mask & IN_MOVED_TO)                ? "moved_to"
                    : (event->mask & IN_DELETE)                  ? "delete"
                    : (event->mask & IN_CREATE)                  ? "create"
                                                                 : "other";
                events.push_back(what + " " + (event->len ? event->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    int fd_ = -1;
};

// Another process that holds a file open until the object goes.
class OpenInOtherProcess {
public:
    explicit OpenInOtherProcess(const std::string& path)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char answer = fd >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        EXPECT_EQ(::read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        ::close(ready[0]);
    }
    ~OpenInOtherProcess()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// Whether this file system tells us about other openers at all.
bool LeasesWorkIn(const TempDir& dir)
{
    const std::string probe = dir.WriteFile("lease-probe", "x");
    const int fd = ::open(probe.c_str(), O_RDWR);
    const bool works = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (works)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.c_str());
    return works;
}

// The immutable mark: neither root nor anyone else may write, rename or
// remove the file while it is set. False where the file system lacks it.
bool SetImmutable(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

std::string Unable(const std::string& path) { return path + "  is using or cannot be removed."; }
std::string FolderUnable(const std::string& path) { return path + " is using or cannot be removed."; }

class ShredderTest : public ::testing::Test {
protected:
    ShredderTest()
    {
        // Pump at every look at the clock, so a test can stop at a chosen point.
        shredder.SetPumpInterval(0ns);
        state.Wiping = true;
    }

    // Stops the run inside the pump at which condition() first holds.
    void StopWhen(std::function<bool()> condition)
    {
        host.onPump = [this, condition](int) {
            if (!state.StopRequested && condition())
                state.StopRequested = true;
        };
    }

    // Runs act on the I/O thread, once, at the given step of the file name
    // (before its pass number pass begins, or once it is done), as another
    // process could act at that moment.
    void AtStep(ShredStep step, const std::string& name, int pass, std::function<void()> act)
    {
        auto pending = std::make_shared<std::function<void()>>(std::move(act));
        shredder.SetStepHook([=](const StepEvent& event) {
            if (*pending && event.step == step && event.name == name && (step != ShredStep::PassBegins || event.pass == pass)) {
                (*pending)();
                *pending = nullptr;
            }
        });
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    FakeHost host{dialogs};
    EngineState state;
    ByteGenerator generator;
    Shredder shredder{host, state, generator};
};

// ---- overwrite passes -------------------------------------------------------

TEST_F(ShredderTest, PassesWriteTheSequenceAndTheSecondContinuesIt)
{
    const std::string path = dir.WriteFile("f", std::string(1000, 'a'));

    ASSERT_TRUE(shredder.OverwritePass(path));
    const std::string first = ReadFileBytes(path);
    EXPECT_EQ(first.substr(0, 8), "\xE5\x9C\xFA\xB8\xB8\xA3\xEC\x9E");
    EXPECT_EQ(FirstDifference(first, OverwriteSequence(0, 1000)), -1);

    ASSERT_TRUE(shredder.OverwritePass(path));
    EXPECT_EQ(FirstDifference(ReadFileBytes(path), OverwriteSequence(1000, 1000)), -1);
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, LargeFilePassIsTheSequenceAcrossChunksAndKeepsPumping)
{
    // Odd size, well past the one-buffer limit: several chunks and a flush
    // along the way, and a short last chunk.
    const off_t size = (40 << 20) + 12345;
    const std::string path = SparseFile(dir, "big", size);
    // The window is served all along, not just at the end of the pass: after
    // each piece the pass waits until the window has been served once more,
    // which it never would be if the window's thread did the writing.
    std::atomic<int> pumps = 0;
    host.onPump = [&](int) { ++pumps; };
    int chunks = 0;
    bool servedAlong = true;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step != ShredStep::ChunkWritten)
            return;
        ++chunks;
        const int before = pumps;
        servedAlong = WaitFor([&] { return pumps > before; }) && servedAlong;
    });

    ASSERT_TRUE(shredder.OverwritePass(path));
    const std::string got = ReadFileBytes(path);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(FirstDifference(got, OverwriteSequence(0, size)), -1);
    EXPECT_EQ(generator.State(), StateAfter(size));
    EXPECT_EQ(chunks, 11) << "ten whole chunks of 4 MiB and a short one";
    EXPECT_TRUE(servedAlong);
}

TEST_F(ShredderTest, StopInLargeFilePassKeepsOnlyWholeEarlierPieces)
{
    const off_t size = 40 << 20;
    const std::string path = SparseFile(dir, "big", size);
    // Stop at the first pump after anything of the pass reached the file;
    // the pass waits after its first piece until then, however busy the
    // machine, so the pieces written before the stop are few.
    std::atomic<bool> stopped = false;
    StopWhen([&] {
        struct stat st {};
        stopped = ::stat(path.c_str(), &st) == 0 && st.st_blocks > 0;
        return stopped.load();
    });
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::ChunkWritten && event.written == (4u << 20))
            WaitFor([&] { return stopped.load(); });
    });

    EXPECT_FALSE(shredder.OverwritePass(path));
    const std::string got = ReadFileBytes(path);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(size));
    const std::size_t written = got.find('\0');
    ASSERT_NE(written, std::string::npos) << "the whole file was written despite the stop";
    EXPECT_GT(written, 0u) << "earlier pieces were not written";
    EXPECT_LE(written, std::size_t{16} << 20) << "more than one buffer went out before the stop was seen";
    EXPECT_EQ(FirstDifference(got.substr(0, written), OverwriteSequence(0, written)), -1);
    EXPECT_EQ(got.find_first_not_of('\0', written), std::string::npos);
}

// ---- file shredder ----------------------------------------------------------

TEST_F(ShredderTest, FileIsOverwrittenRenamedAndDeleted)
{
    const std::string path = dir.WriteFile("secret.txt", std::string(5000, 's'));
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 3));

    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Wiping " + path});
    EXPECT_EQ(generator.State(), StateAfter(3 * 5000)) << "three whole passes";
    EXPECT_EQ(watch.Events(),
              (std::vector<std::string>{"moved_from secret.txt", "moved_to ########", "delete ########"}));
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, StopInSecondOfThreePassesLeavesTheFirstPassAndTheName)
{
    const std::size_t size = 300 * 1024;
    const std::string path = dir.WriteFile("f", std::string(size, 'x'));
    std::atomic<bool> secondPassBegun = false;
    AtStep(ShredStep::PassBegins, "f", 2, [&] {
        secondPassBegun = true;
        shredder.Stop();
    });
    FolderWatch watch(dir.Path());

    EXPECT_FALSE(shredder.ShredFile(path, 3));

    EXPECT_TRUE(secondPassBegun);
    EXPECT_EQ(FirstDifference(ReadFileBytes(path), OverwriteSequence(0, size)), -1);
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_TRUE(watch.Events().empty());
    EXPECT_TRUE(dialogs.Asked().empty()) << "no message after a stop";
}

TEST_F(ShredderTest, FileOpenInAnotherProcessIsLeftAloneWithAMessage)
{
    if (!LeasesWorkIn(dir))
        GTEST_SKIP() << "this file system does not report other openers";
    const std::string path = dir.WriteFile("busy.doc", "still needed");
    OpenInOtherProcess holder(path);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFile(path, 3));

    EXPECT_EQ(ReadFileBytes(path), "still needed");
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(generator.State(), ByteGenerator::kInitialState);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(Unable(path), "Information", kInformation)});
}

TEST_F(ShredderTest, MissingFileFailsWithTheMessage)
{
    const std::string path = dir / "gone";
    dialogs.AnswerBox(IDOK);
    EXPECT_FALSE(shredder.ShredFile(path, 1));
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(Unable(path), "Information", kInformation)});
}

// A path ending in "/" names no file: neither a file of that name nor the
// folder itself is touched.
TEST_F(ShredderTest, FilePathEndingInASlashFailsWithTheMessage)
{
    const std::string file = dir.WriteFile("f", "data");
    const std::string folder = dir.MakeDir("folder");
    for (const std::string& path : {file + "/", folder + "/"}) {
        dialogs.AnswerBox(IDOK);
        dialogs.AnswerBox(IDOK);
        EXPECT_FALSE(shredder.ShredFile(path, 0)) << path;
        EXPECT_FALSE(shredder.ShredFile(path, 1)) << path;
    }
    EXPECT_EQ(ReadFileBytes(file), "data");
    EXPECT_TRUE(Exists(folder));
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(file + "/"), "Information", kInformation),
                                                      Box(Unable(file + "/"), "Information", kInformation),
                                                      Box(Unable(folder + "/"), "Information", kInformation),
                                                      Box(Unable(folder + "/"), "Information", kInformation)}));
}

struct CoverCase {
    const char* title;
    std::vector<std::string> takenFiles;    // already in the folder
    std::vector<std::string> takenFolders;
    std::vector<std::string> events;        // what the shred does in the folder
};

class CoverNameTest : public ShredderTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(CoverNameTest, FileIsRemovedUnderTheFirstFreeCoverName)
{
    const CoverCase& c = GetParam();
    for (const std::string& name : c.takenFiles)
        dir.WriteFile(name, "other " + name);
    for (const std::string& name : c.takenFolders)
        dir.WriteFile(name + "/inside", "other");
    const std::string path = dir.WriteFile("f", "data");
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 1));

    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(watch.Events(), c.events);
    for (const std::string& name : c.takenFiles)
        EXPECT_EQ(ReadFileBytes(dir / name), "other " + name);
    for (const std::string& name : c.takenFolders)
        EXPECT_EQ(ReadFileBytes(dir / (name + "/inside")), "other");
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_TRUE(dialogs.Asked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Collisions, CoverNameTest,
    ::testing::Values(
        CoverCase{"FileTaken", {"########"}, {}, {"moved_from f", "moved_to ########1", "delete ########1"}},
        CoverCase{"TwoTaken", {"########", "########1"}, {}, {"moved_from f", "moved_to ########2", "delete ########2"}},
        CoverCase{"GapIsNotSkipped", {"########", "########2"}, {}, {"moved_from f", "moved_to ########1", "delete ########1"}},
        // A folder of that name is not a file, so it is the candidate; the
        // rename refuses to replace it and the file goes under its own name.
        CoverCase{"FolderTaken", {}, {"########"}, {"delete f"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ShredderTest, DanglingLinkOccupiesTheCoverName)
{
    ASSERT_EQ(::symlink("/nonexistent/target", (dir / "########").c_str()), 0);
    const std::string path = dir.WriteFile("f", "data");
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 1));
    EXPECT_EQ(watch.Events(), (std::vector<std::string>{"moved_from f", "moved_to ########1", "delete ########1"}));
    EXPECT_TRUE(S_ISLNK(ModeOf(dir / "########")));
}

struct SpecialCase {
    const char* title;
    std::function<std::string(const TempDir& inside, const TempDir& outside)> make;  // returns the path
};

class SpecialFileTest : public ShredderTest, public ::testing::WithParamInterface<SpecialCase> {};

// Links, FIFOs and sockets are removed themselves; nothing is opened or
// written through them, and what a link points to stays as it was.
TEST_P(SpecialFileTest, IsRemovedWithoutBeingOpened)
{
    TempDir outside;
    outside.WriteFile("target.txt", "outside content");
    ::chmod((outside / "target.txt").c_str(), 0640);
    outside.WriteFile("folder/kept", "kept");
    const std::string path = GetParam().make(dir, outside);
    const std::string name = path.substr(path.rfind('/') + 1);
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 3));

    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_EQ(generator.State(), ByteGenerator::kInitialState) << "nothing was generated for it";
    EXPECT_EQ(watch.Events(), (std::vector<std::string>{"moved_from " + name, "moved_to ########", "delete ########"}));
    EXPECT_EQ(ReadFileBytes(outside / "target.txt"), "outside content");
    EXPECT_EQ(ModeOf(outside / "target.txt") & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes(outside / "folder/kept"), "kept");
    EXPECT_TRUE(dialogs.Asked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileTest,
    ::testing::Values(
        SpecialCase{"LinkToFileOutside",
                    [](const TempDir& in, const TempDir& out) {
                        EXPECT_EQ(::symlink((out / "target.txt").c_str(), (in / "link").c_str()), 0);
                        return in / "link";
                    }},
        SpecialCase{"LinkToFolderOutside",
                    [](const TempDir& in, const TempDir& out) {
                        EXPECT_EQ(::symlink((out / "folder").c_str(), (in / "dirlink").c_str()), 0);
                        return in / "dirlink";
                    }},
        SpecialCase{"DanglingLink",
                    [](const TempDir& in, const TempDir&) {
                        EXPECT_EQ(::symlink("no/such/thing", (in / "dangling").c_str()), 0);
                        return in / "dangling";
                    }},
        SpecialCase{"Fifo",
                    [](const TempDir& in, const TempDir&) {
                        // Opening it for writing would block without a reader.
                        EXPECT_EQ(::mkfifo((in / "pipe").c_str(), 0600), 0);
                        return in / "pipe";
                    }},
        SpecialCase{"Socket",
                    [](const TempDir& in, const TempDir&) {
                        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                        sockaddr_un address{};
                        address.sun_family = AF_UNIX;
                        const std::string path = in / "sock";
                        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                        ::close(fd);
                        return path;
                    }}),
    [](const auto& info) { return std::string(info.param.title); });

struct PassCountCase {
    const char* title;
    std::string content;
    mode_t mode;
    int passes;
    std::size_t draws;  // bytes generated in all
};

class PassCountTest : public ShredderTest, public ::testing::WithParamInterface<PassCountCase> {};

TEST_P(PassCountTest, FileIsDeletedAfterItsPasses)
{
    const PassCountCase& c = GetParam();
    const std::string path = dir.WriteFile("f", c.content);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);

    EXPECT_TRUE(shredder.ShredFile(path, c.passes));

    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_EQ(generator.State(), StateAfter(c.draws));
    EXPECT_TRUE(dialogs.Asked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PassCountTest,
    ::testing::Values(PassCountCase{"EmptyFile", "", 0644, 3, 0},
                      PassCountCase{"NoPass", "abc", 0644, 0, 0},
                      PassCountCase{"NegativeCount", "abc", 0644, -2, 0},
                      PassCountCase{"ReadOnly", "abc", 0400, 2, 6},
                      PassCountCase{"NoPermissionsAtAll", "abcd", 0000, 1, 4}),
    [](const auto& info) { return std::string(info.param.title); });

// The window is served while the disk works: the file's delete waits here
// until the window has been served a few times, which it could never be if
// the window's thread did the waiting.
TEST_F(ShredderTest, LargeFileIsReleasedWithTheWindowServedOnTheWay)
{
    const std::string path = SparseFile(dir, "huge", off_t{1} << 30);
    FolderWatch watch(dir.Path());
    std::atomic<int> pumps = 0;
    host.onPump = [&](int) { ++pumps; };
    std::atomic<bool> served = false;
    AtStep(ShredStep::FileDone, "huge", 0, [&] { served = WaitFor([&] { return pumps >= 3; }); });

    EXPECT_TRUE(shredder.ShredFile(path, 0));

    EXPECT_TRUE(served);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(watch.Events(), (std::vector<std::string>{"moved_from huge", "moved_to ########", "delete ########"}));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, LargeFileWithAnotherNameKeepsItsSizeUnderThatName)
{
    const std::string path = SparseFile(dir, "huge", off_t{1} << 30);
    const std::string other = dir / "other-name";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);

    EXPECT_TRUE(shredder.ShredFile(path, 0));

    EXPECT_FALSE(Exists(path));
    struct stat st {};
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{1} << 30) << "the file under its other name was cut short";
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, FileThatCannotBeRenamedOrDeletedKeepsItsNameAndContent)
{
    const std::string path = dir.WriteFile("locked", "precious");
    if (!SetImmutable(path, true))
        GTEST_SKIP() << "this file system has no immutable mark";
    FolderWatch watch(dir.Path());
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFile(path, 0));  // rename and delete refused
    EXPECT_FALSE(shredder.ShredFile(path, 2));  // the first pass cannot open it

    SetImmutable(path, false);
    EXPECT_EQ(ReadFileBytes(path), "precious");
    EXPECT_TRUE(watch.Events().empty());
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(path), "Information", kInformation),
                                                      Box(Unable(path), "Information", kInformation)}));
}

// ---- folder shredder --------------------------------------------------------

TEST_F(ShredderTest, TreeAtThreeLevelsIsGoneAndOnlyFilesAreCounted)
{
    const std::string root = dir.MakeDir("tree");
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i)
        files.push_back(dir.WriteFile("tree/top" + std::to_string(i), std::string(100 + i, 't')));
    files.push_back(dir.WriteFile("tree/.profile", "dot file"));
    files.push_back(dir.WriteFile("tree/sub/middle", "m"));
    files.push_back(dir.WriteFile("tree/sub/.hidden/deep", "d"));
    files.push_back(dir.WriteFile("tree/sub/deeper/bottom", ""));
    dir.MakeDir("tree/empty");
    ::chmod((root + "/sub").c_str(), 0500);
    ::chmod((root + "/top3").c_str(), 0400);
    host.coverTimes = 2;

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(state.WipedCount, static_cast<int>(files.size()));
    EXPECT_TRUE(dialogs.Asked().empty());
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses.front(), "Wiping " + root);
    for (const std::string& file : files)
        EXPECT_EQ(std::count(host.statuses.begin(), host.statuses.end(), "Wiping " + file), 1) << file;
    for (const std::string& status : host.statuses)
        EXPECT_EQ(status.find("########"), std::string::npos) << "a cover name made by the walk was visited";
    EXPECT_TRUE(Names(dir.Path()).empty()) << "something of it was left in the parent";
}

// What the status bar's second panel is told while the disk works: the pass
// of the file, the bytes as they are written, the files of a folder as they
// are found and done. Each pass waits at its start until the window has been
// told of it, so every pass is seen whatever the speed of the disk.
TEST_F(ShredderTest, ProgressFollowsPassesBytesAndFiles)
{
    shredder.SetProgressInterval(0ns);
    const std::string big = SparseFile(dir, "big", 40 << 20);
    std::atomic<int> toldPass = 0;
    host.onPump = [&](int) {
        if (!host.progress.empty())
            toldPass = host.progress.back().pass;
    };
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step == ShredStep::ChunkWritten && event.written == (8u << 20))
            EXPECT_TRUE(WaitFor([&] { return toldPass >= event.pass; }));
    });
    EXPECT_TRUE(shredder.ShredFile(big, 2));
    ASSERT_FALSE(host.progress.empty());
    EXPECT_FALSE(host.progress.front().inFolder);
    bool sawSecondPass = false;
    for (std::size_t i = 0; i < host.progress.size(); ++i) {
        const ShredProgress& p = host.progress[i];
        EXPECT_LE(p.pass, 2);
        if (p.pass == 0)
            EXPECT_EQ(p.fileWritten, 0u) << "told before the first pass began";
        else
            EXPECT_EQ(p.passes, 2);
        sawSecondPass |= p.pass == 2;
        EXPECT_LE(p.fileWritten, 80u << 20);
        EXPECT_EQ(p.entryWritten, p.fileWritten) << "one file: the entry is the file";
        if (p.pass == 2)
            EXPECT_GE(p.fileWritten, 40u << 20) << "the second pass counts on from the first";
        if (i > 0)
            EXPECT_GE(p.entryWritten, host.progress[i - 1].entryWritten);
    }
    EXPECT_TRUE(sawSecondPass);
    EXPECT_EQ(host.progress.back().fileSize, 40u << 20);

    // A folder: a new entry starts afresh, and its files are counted.
    host.progress.clear();
    host.onPump = nullptr;
    shredder.SetStepHook(nullptr);
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/a", "aaaa");
    dir.WriteFile("tree/sub/b", "bb");
    dir.WriteFile("tree/sub/c", std::string(24 << 20, 'c'));
    host.coverTimes = 1;
    EXPECT_TRUE(shredder.ShredFolder(root));
    ASSERT_FALSE(host.progress.empty());
    EXPECT_TRUE(host.progress.front().inFolder);
    EXPECT_LE(host.progress.front().entryWritten, 4u + 2u + (24u << 20));
    EXPECT_EQ(host.progress.back().filesFound, 3);
    for (std::size_t i = 1; i < host.progress.size(); ++i) {
        EXPECT_GE(host.progress[i].filesDone, host.progress[i - 1].filesDone);
        EXPECT_GE(host.progress[i].entryWritten, host.progress[i - 1].entryWritten);
    }
    EXPECT_LE(host.progress.back().filesDone, 3);
}

TEST_F(ShredderTest, LinksInsideTheTreeAreRemovedButNeverEntered)
{
    TempDir outside;
    outside.WriteFile("folder/kept.txt", "outside file");
    outside.WriteFile("single.txt", "outside single");
    const std::string root = dir.MakeDir("tree");
    ASSERT_EQ(::symlink((outside / "folder").c_str(), (root + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "single.txt").c_str(), (root + "/sub-to-file").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(ReadFileBytes(outside / "folder/kept.txt"), "outside file");
    EXPECT_EQ(ReadFileBytes(outside / "single.txt"), "outside single");
    EXPECT_EQ(generator.State(), ByteGenerator::kInitialState);
    EXPECT_EQ(state.WipedCount, 3);
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, FolderNamedThroughALinkRemovesOnlyTheLink)
{
    TempDir outside;
    outside.WriteFile("inner/kept.txt", "outside file");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink(outside.Path().c_str(), link.c_str()), 0);

    EXPECT_TRUE(shredder.ShredFolder(link + "/"));

    EXPECT_FALSE(Exists(link));
    EXPECT_EQ(ReadFileBytes(outside / "inner/kept.txt"), "outside file");
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_TRUE(dialogs.Asked().empty());
}

// Another process swaps a subfolder for a link to a folder elsewhere after
// the walk has decided to enter it: the folder behind the link is not listed.
TEST_F(ShredderTest, SubfolderSwappedForALinkIsNotEntered)
{
    TempDir outside;
    outside.WriteFile("kept.txt", "outside file");
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/sub/f", "inside");
    const std::string sub = root + "/sub";
    const std::string moved = dir.MakeDir("moved");
    host.onStatus = [&](const std::string& text) {
        if (text == "Wiping " + sub) {
            ASSERT_EQ(::rename(sub.c_str(), (moved + "/sub").c_str()), 0);
            ASSERT_EQ(::symlink(outside.Path().c_str(), sub.c_str()), 0);
        }
    };
    for (int i = 0; i < 2; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(ReadFileBytes(outside / "kept.txt"), "outside file");
    EXPECT_EQ(ReadFileBytes(moved + "/sub/f"), "inside");
    EXPECT_TRUE(S_ISLNK(ModeOf(sub)));
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(sub), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
}

// The same, once the walk of that subfolder is under way: the names it has
// still to shred are not looked for behind the link.
TEST_F(ShredderTest, SubfolderSwappedForALinkMidWalkIsLeft)
{
    TempDir outside;
    outside.WriteFile("a", "outside a");
    outside.WriteFile("b", "outside b");
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/sub/a", "inside a");
    dir.WriteFile("tree/sub/b", "inside b");
    const std::string sub = root + "/sub";
    const std::string moved = dir / "moved";
    // Right after the first of its two files is gone, one file at a time.
    shredder.SetFilesInFlight(1);
    const std::string first = Names(sub).front();
    AtStep(ShredStep::FileDone, first, 0, [&] {
        ASSERT_EQ(::rename(sub.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(outside.Path().c_str(), sub.c_str()), 0);
    });
    for (int i = 0; i < 2; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(ReadFileBytes(outside / "a"), "outside a");
    EXPECT_EQ(ReadFileBytes(outside / "b"), "outside b");
    ASSERT_EQ(Names(moved).size(), 1u);
    EXPECT_TRUE(S_ISLNK(ModeOf(sub)));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(sub), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
}

struct FolderCoverCase {
    const char* title;
    std::function<void(const TempDir&)> prepare;  // what is already beside the folder
    std::vector<std::string> events;              // in the parent
};

class FolderCoverTest : public ShredderTest, public ::testing::WithParamInterface<FolderCoverCase> {};

TEST_P(FolderCoverTest, EmptyFolderIsRemovedUnderItsCoverName)
{
    GetParam().prepare(dir);
    const std::string root = dir.MakeDir("x");
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFolder(root));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(watch.Events(), GetParam().events);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Wiping " + root});
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_TRUE(dialogs.Asked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Collisions, FolderCoverTest,
    ::testing::Values(
        FolderCoverCase{"Free", [](const TempDir&) {}, {"moved_from x", "moved_to ########", "delete ########"}},
        FolderCoverCase{"FolderTaken", [](const TempDir& d) { d.WriteFile("########/keep", "k"); },
                        {"moved_from x", "moved_to ########1", "delete ########1"}},
        // A file of that name is no folder: the rename is refused and the
        // folder goes under its own name.
        FolderCoverCase{"FileTaken", [](const TempDir& d) { d.WriteFile("########", "k"); }, {"delete x"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ShredderTest, FolderPathWithTrailingSlashIsRemovedBesideItself)
{
    const std::string root = dir.MakeDir("x");
    dir.WriteFile("x/f", "data");
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFolder(root + "/"));

    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"Wiping " + root + "/", "Wiping " + root + "/f"}));
    EXPECT_EQ(watch.Events(), (std::vector<std::string>{"moved_from x", "moved_to ########", "delete ########"}));
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, StopTwoLevelsDownGivesOneMessagePerFolderInnermostFirst)
{
    const std::string root = dir.MakeDir("top");
    const std::string file = dir.WriteFile("top/mid/low/f", std::string(300 * 1024, 'q'));
    AtStep(ShredStep::PassBegins, "f", 1, [&] { shredder.Stop(); });
    for (int i = 0; i < 3; ++i)
        dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(FolderUnable(root + "/mid/low"), "Information", kInformation),
                                                      Box(FolderUnable(root + "/mid"), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
    EXPECT_EQ(ReadFileBytes(file), std::string(300 * 1024, 'q')) << "the stopped pass wrote nothing";
    EXPECT_EQ(state.WipedCount, 0);
    // Every folder has its own name back.
    EXPECT_TRUE(Exists(root + "/mid/low"));
    EXPECT_FALSE(Exists(dir / "########"));
}

TEST_F(ShredderTest, FileOpenElsewhereInsideAFolderGivesBothMessages)
{
    if (!LeasesWorkIn(dir))
        GTEST_SKIP() << "this file system does not report other openers";
    const std::string root = dir.MakeDir("docs");
    const std::string busy = dir.WriteFile("docs/busy", "in use");
    OpenInOtherProcess holder(busy);
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(busy), "Information", kInformation),
                                                      Box(FolderUnable(root), "Information", kInformation)}));
    EXPECT_EQ(ReadFileBytes(busy), "in use");
    EXPECT_TRUE(Exists(root));
}

class RootFolderTest : public ShredderTest, public ::testing::WithParamInterface<std::string> {};

// The whole system is never wiped. The check comes before any listing; should
// it ever fail, the first pump stops the walk before a single name is shredded.
TEST_P(RootFolderTest, IsRefusedBeforeAnythingIsTouched)
{
    std::string path = GetParam();
    if (path.find("LINK") != std::string::npos) {
        ASSERT_EQ(::symlink("/", (dir / "root-link").c_str()), 0);
        path.replace(path.find("LINK"), 4, dir / "root-link");
    }
    host.onPump = [this](int) {
        state.StopRequested = true;
        ADD_FAILURE() << "the root folder was listed";
    };
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(path));

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(FolderUnable(path), "Information", kInformation)});
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_TRUE(Exists(dir / "########") == false);
}

INSTANTIATE_TEST_SUITE_P(Spellings, RootFolderTest,
                         ::testing::Values("/", "//", "///", "/.", "/./", "/tmp/..", "LINK/.", "LINK/"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class DotNameFolderTest : public ShredderTest, public ::testing::WithParamInterface<const char*> {};

// A folder path ending in "." or ".." names some other folder than it spells
// (the one behind a link, or the one above): refused before anything is
// listed, like the root.
TEST_P(DotNameFolderTest, IsRefusedBeforeAnythingIsTouched)
{
    TempDir outside;
    outside.WriteFile("target/kept.txt", "outside file");
    dir.WriteFile("tree/sub/f", "inside file");
    ASSERT_EQ(::symlink((outside / "target").c_str(), (dir / "link").c_str()), 0);
    std::string path = GetParam();
    for (const char* placeholder : {"DIR", "LINK"})
        if (path.rfind(placeholder, 0) == 0)
            path.replace(0, std::strlen(placeholder), dir / (placeholder == std::string("DIR") ? "tree" : "link"));
    host.onPump = [this](int) {
        state.StopRequested = true;
        ADD_FAILURE() << "a folder was listed";
    };
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFolder(path));

    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(FolderUnable(path), "Information", kInformation)});
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(ReadFileBytes(dir / "tree/sub/f"), "inside file");
    EXPECT_EQ(ReadFileBytes(outside / "target/kept.txt"), "outside file");
    EXPECT_TRUE(S_ISLNK(ModeOf(dir / "link")));
    EXPECT_FALSE(Exists(dir / "########"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, DotNameFolderTest,
                         ::testing::Values("DIR/.", "DIR/./", "DIR/..", "DIR/sub/../", "LINK/.", "LINK/..//"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });


// ---- the walk on folder handles ---------------------------------------------

// Every name under root, the root itself as ".", with its kind, permission
// bits and content (a link by its target), read without following links:
// what "nothing outside changed" compares.
using TreeSnapshot = std::map<std::string, std::string>;

void AddToSnapshot(const std::string& root, const std::string& relative, TreeSnapshot& out)
{
    const std::string full = relative == "." ? root : root + "/" + relative;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
        out[relative] = "missing";
        return;
    }
    const std::string mode = " mode " + std::to_string(st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
        out[relative] = "folder" + mode;
        for (const std::string& name : Names(full))
            AddToSnapshot(root, relative == "." ? name : relative + "/" + name, out);
    } else if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(full.c_str(), target, sizeof target);
        out[relative] = "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    } else if (S_ISREG(st.st_mode)) {
        out[relative] = "file" + mode + " links " + std::to_string(st.st_nlink) + " " + ReadFileBytes(full);
    } else {
        out[relative] = "special" + mode;
    }
}

TreeSnapshot SnapshotOf(const std::string& root)
{
    TreeSnapshot out;
    AddToSnapshot(root, ".", out);
    return out;
}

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

// The words of a failure reason before the system's message.
std::string StepOf(const std::string& reason)
{
    return reason.substr(0, reason.find(':'));
}

std::string StepWords(FailedStep step)
{
    return StepOf(DescribeFailure(step, 0, -1, ""));
}


// Another process swaps the folder that holds the file for a link to a folder
// elsewhere while the file is between two passes: the rest of the passes, the
// rename and the delete still find the file that was listed, wherever its
// folder went, and nothing in the other folder is touched.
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
    EXPECT_EQ(Names(moved), std::vector<std::string>{}) << "the listed file was not shredded where it went";
    EXPECT_EQ(generator.State(), StateAfter(3 * size)) << "three whole passes over the listed file";
    EXPECT_EQ(state.WipedCount, 1);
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
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::Open));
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

// ---- any depth ----------------------------------------------------------------

// What the engine needs of a window, and nothing kept: a walk 10,000 levels
// deep sets statuses of up to 20,000 characters each.
class QuietHost : public EngineHost {
public:
    int boxes = 0;
    void ProcessMessages() override {}
    void SetStatusText(const std::string&) override {}
    int MessageBoxA(const std::string&, const std::string&, unsigned) override
    {
        ++boxes;
        return IDOK;
    }
    int CoverTimes() override { return 1; }
};

// A chain of depth folders named "d" under root, made through folder handles
// since its paths are far longer than any path call takes, with a small file
// in every fileEvery-th folder and one at the bottom. Returns the number of files.
int MakeDeepChain(const std::string& root, int depth, int fileEvery)
{
    int files = 0;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        EXPECT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if ((level + 1) % fileEvery == 0 || level + 1 == depth) {
            const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            EXPECT_GE(file, 0);
            EXPECT_EQ(::write(file, "deep", 4), 4);
            ::close(file);
            ++files;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return files;
}

// Removes what is left of such a chain, bottom up through "..", so that a
// failed test leaves nothing behind that path calls could not remove.
void RemoveDeepChain(const std::string& root)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    for (int next; fd >= 0 && (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0; ++depth) {
        ::close(fd);
        fd = next;
    }
    for (; fd >= 0; --depth) {
        ::unlinkat(fd, "f", 0);
        if (depth == 0)
            break;
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        if (fd >= 0)
            ::unlinkat(fd, "d", AT_REMOVEDIR);
    }
    if (fd >= 0)
        ::close(fd);
}

struct DeepShred {
    std::string root;
    int files = 0;
    int exitCode = 10;
};

void* ShredDeepChain(void* argument)
{
    auto* run = static_cast<DeepShred*>(argument);
    QuietHost host;
    EngineState state;
    ByteGenerator generator;
    Shredder shredder(host, state, generator);
    state.Wiping = true;
    const bool removed = shredder.ShredFolder(run->root);
    run->exitCode = !removed ? 1 : host.boxes != 0 ? 2 : state.WipedCount != run->files ? 3 : 0;
    return nullptr;
}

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
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::Open));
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

// 10,000 levels, walked on a thread whose stack (256 KiB) a recursion per
// level would overflow, in a child process so that such a crash fails the
// test instead of ending the test program.
TEST(DeepTreeTest, TenThousandLevelsAreShreddedOnASmallStack)
{
    // In memory where there is such a place: the test is about the walk, and
    // 20,000 folder changes on a virtual disk take the better part of a minute.
    ScopedEnv tmpdir("TMPDIR");
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        tmpdir.Set("/dev/shm");
    TempDir dir;
    const std::string root = dir.MakeDir("deep");
    DeepShred run;
    run.root = root;
    run.files = MakeDeepChain(root, 10000, 1000);
    ASSERT_EQ(run.files, 10);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, ShredDeepChain, &run) != 0)
            ::_exit(4);
        pthread_join(thread, nullptr);
        ::_exit(run.exitCode);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_TRUE(WIFEXITED(status)) << "the shred crashed (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
        << "1: not removed, 2: a box was shown, 3: not every file was counted";
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(Names(dir.Path()).empty());
    if (Exists(root))
        RemoveDeepChain(root);
}

// ---- mount points -------------------------------------------------------------

// A bind mount for the life of the object, taken away lazily at the end.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) : target_(target)
    {
        mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~BindMount()
    {
        if (mounted_)
            ::umount2(target_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool Mounted() const { return mounted_; }
    int Error() const { return error_; }

private:
    std::string target_;
    bool mounted_ = false;
    int error_ = 0;
};

struct MountCase {
    const char* title;
    const char* target;  // under the listed folder "tree"; a folder unless it is "file-mnt"
    std::vector<std::string> boxes;  // paths under dir, innermost first; a file's path has two blanks
};

class MountPointTest : public ShredderTest, public ::testing::WithParamInterface<MountCase> {};

// A bind mount of a folder (or file) of the same file system, met inside a
// listed folder: the device is the same, only the mount tells. It is neither
// entered nor changed, and the folders that hold it fail with the usual box.
TEST_P(MountPointTest, IsLeftWithItsContent)
{
    const MountCase& c = GetParam();
    TempDir outside;
    outside.WriteFile("folder/kept.txt", "outside kept");
    outside.WriteFile("folder/inner/deeper.txt", "outside deeper");
    outside.WriteFile("file", "outside file");
    ASSERT_EQ(::chmod((outside / "folder").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((outside / "file").c_str(), 0444), 0);
    const std::string root = dir.MakeDir("tree");
    dir.WriteFile("tree/a.txt", "inside a");
    const bool file = std::string(c.target) == "file-mnt";
    const std::string target = file ? dir.WriteFile(std::string("tree/") + c.target, "")
                                    : dir.MakeDir(std::string("tree/") + c.target);
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    BindMount mount(file ? outside / "file" : outside / "folder", target);
    if (!mount.Mounted())
        GTEST_SKIP() << "mount(2) is refused here: " << std::strerror(mount.Error());
    const TreeSnapshot outsideBefore = SnapshotOf(outside.Path());
    std::vector<AskedBox> expected;
    for (const std::string& box : c.boxes) {
        dialogs.AnswerBox(IDOK);
        expected.push_back(Box(dir / box + " is using or cannot be removed.", "Information", kInformation));
    }

    EXPECT_FALSE(shredder.ShredFolder(root));

    EXPECT_EQ(SnapshotOf(outside.Path()), outsideBefore);
    EXPECT_EQ(ReadFileBytes(file ? target : target + "/kept.txt"), file ? "outside file" : "outside kept");
    EXPECT_FALSE(Exists(root + "/a.txt"));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_EQ(dialogs.Asked(), expected);
    ASSERT_FALSE(host.failures.empty());
    EXPECT_EQ(host.failures[0].first, target);
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::Refused));
}

INSTANTIATE_TEST_SUITE_P(
    BindMounts, MountPointTest,
    ::testing::Values(MountCase{"Folder", "mnt", {"tree/mnt", "tree"}},
                      MountCase{"FolderFurtherDown", "sub/mnt", {"tree/sub/mnt", "tree/sub", "tree"}},
                      // The file's box, with its two blanks, then its folder's.
                      MountCase{"File", "file-mnt", {"tree/file-mnt ", "tree"}}),
    [](const auto& info) { return std::string(info.param.title); });

// ---- only through folder handles ----------------------------------------------

// Runs command through the shell; its exit code, or -1.
int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The quoted strings of one strace line.
std::vector<std::string> QuotedStrings(const std::string& line)
{
    std::vector<std::string> strings;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
        std::string text;
        std::size_t end = at + 1;
        for (; end < line.size() && line[end] != '"'; ++end) {
            if (line[end] == '\\' && end + 1 < line.size())
                ++end;
            text += line[end];
        }
        strings.push_back(text);
        at = end;
    }
    return strings;
}

// Under strace, a folder shred names nothing below the listed folder by a
// path, and every call that names an entry of the tree does so relative to a
// folder handle: no path call, no AT_FDCWD.
TEST(ShredderTraceTest, TouchesTheListedTreeOnlyThroughFolderHandles)
{
    if (RunShell("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
    if (RunShell("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace processes here (ptrace is not permitted)";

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
