// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the shredder tests share: the window around the engine, watches on a
// folder, another process holding a file, and the fixture with a shredder
// on a temporary folder.

#include "engine/run/Shredder.h"

#include "app/RunBoxes.h"
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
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

using namespace std::chrono_literals;

inline constexpr unsigned kInformation = 0x2040;

// Where two byte strings first differ, or -1: readable failures for megabytes.
inline long long FirstDifference(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return a.size() == b.size() ? -1 : static_cast<long long>(common);
}

inline std::uint64_t StateAfter(std::uint64_t draws)
{
    std::uint64_t state = ByteGenerator::kInitialState;
    for (std::uint64_t i = 0; i < draws; ++i)
        state = state * ByteGenerator::kMultiplier + 1;
    return state;
}

inline bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Runs command through the shell; its exit code, or -1.
inline int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why strace cannot watch a run here; empty when it can.
inline std::string StraceUnavailable()
{
    if (RunShell("command -v strace >/dev/null 2>&1") != 0)
        return "strace is not installed (scripts/setup installs it)";
    if (RunShell("strace -o /dev/null true >/dev/null 2>&1") != 0)
        return "strace cannot trace processes here (ptrace is not permitted)";
    return {};
}

inline std::string SparseFile(const TempDir& dir, const std::string& name, off_t size)
{
    const std::string path = dir.WriteFile(name, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

// Zeros written, not a hole: the passes overwrite only what holds data.
inline std::string ZeroFile(const TempDir& dir, const std::string& name, std::size_t size)
{
    return dir.WriteFile(name, std::string(size, '\0'));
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
    void Working(const std::string& path) override
    {
        const std::string text = WorkingStatusText(path);
        statuses.push_back(text);
        if (onStatus)
            onStatus(text);
    }
    void WorkingOnFreeSpace(const std::string& folder) override
    {
        statuses.push_back(FreeSpaceWorkingStatusText(folder));
    }
    // The window's failure box; it also records for whom it was shown and why.
    std::vector<std::pair<std::string, std::string>> failures;  // (path, the box's details)
    void Failed(const ShredFailure& failure) override
    {
        const RunBox box = FailureBox(failure);
        failures.emplace_back(failure.path, box.details);
        dialogs_.MessageBoxA(box.text, box.caption, box.flags);
    }
    int CoverTimes() override { return coverTimes; }
    std::vector<ShredProgress> progress;
    void ReportProgress(const ShredProgress& p) override { progress.push_back(p); }
    // What the engine told beside the statuses: (path, the window's words).
    std::vector<std::pair<std::string, std::string>> notes;
    void ReportNote(const std::string& path, const FileNote& note) override { notes.emplace_back(path, note.Text()); }
    // Every regular file handled, as the run report would write it.
    std::vector<FileRecord> records;
    void ReportFile(const FileRecord& record) override { records.push_back(record); }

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
inline bool LeasesWorkIn(const TempDir& dir)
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
inline bool SetImmutable(const std::string& path, bool on)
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

inline std::string Unable(const std::string& path) { return path + "  is using or cannot be removed."; }
inline std::string FolderUnable(const std::string& path) { return path + " is using or cannot be removed."; }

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

// Every name under root, the root itself as ".", with its kind, permission
// bits and content (a link by its target), read without following links:
// what "nothing outside changed" compares.
using TreeSnapshot = std::map<std::string, std::string>;

inline void AddToSnapshot(const std::string& root, const std::string& relative, TreeSnapshot& out)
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

inline TreeSnapshot SnapshotOf(const std::string& root)
{
    TreeSnapshot out;
    AddToSnapshot(root, ".", out);
    return out;
}

// The words of a failure reason before the system's message.
inline std::string StepOf(const std::string& reason)
{
    return reason.substr(0, reason.find(':'));
}

inline std::string StepWords(FailedStep step)
{
    return StepOf(DescribeFailure(step, 0, -1, ""));
}

} // namespace vz::test
