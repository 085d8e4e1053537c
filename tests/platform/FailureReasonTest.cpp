// SPDX-License-Identifier: GPL-3.0-or-later
// Why a step failed, told from the real cause: each case makes the system
// refuse a real call (a chattr mark, a read-only mount, another user, a file
// held open by a child process, a mount point) and checks the words for it.
// Cases that need root or a file system with the marks skip with the reason.

#include "platform/FailureReason.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace vz::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// ---------------------------------------------------------------------------
// The step and the system's words, without a hint

struct StepCase {
    FailedStep step;
    int error;
    const char* expected;
};

class FailureWords : public ::testing::TestWithParam<StepCase> {};

TEST_P(FailureWords, NameTheStepAndTheSystemsOwnWords)
{
    const StepCase& c = GetParam();
    // Nothing is at the name, so no hint can be found: the words stand alone.
    EXPECT_EQ(DescribeFailure(c.step, c.error, AT_FDCWD, "/nonexistent-vz/gone"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , FailureWords,
    ::testing::Values(StepCase{FailedStep::Open, ENOENT, "cannot open: No such file or directory."},
                      StepCase{FailedStep::InUse, 0, "cannot open: the file is open in another program."},
                      StepCase{FailedStep::Write, ENOSPC, "cannot write: No space left on device."},
                      StepCase{FailedStep::Flush, EIO, "cannot flush to the disk: Input/output error."},
                      StepCase{FailedStep::Verify, 0,
                               "the last pass did not read back: the disk gave back other bytes than the pass "
                               "wrote, so the old ones may remain; the file is kept."},
                      StepCase{FailedStep::Verify, EIO, "the last pass did not read back: Input/output error."},
                      StepCase{FailedStep::Rename, EXDEV, "cannot rename: Invalid cross-device link."},
                      StepCase{FailedStep::Delete, ENOENT, "cannot delete: No such file or directory."},
                      StepCase{FailedStep::List, EMFILE, "cannot list the folder: Too many open files."},
                      StepCase{FailedStep::RemoveFolder, ENOTEMPTY,
                               "cannot remove the folder: Directory not empty. The folder still holds something "
                               "that was not wiped."},
                      StepCase{FailedStep::Write, 0, "cannot write."},
                      StepCase{FailedStep::Stopped, 0, "stopped."},
                      StepCase{FailedStep::Replaced, 0,
                               "not overwritten: another file was put under its name after the first pass."},
                      StepCase{FailedStep::Unexpected, ENOMEM, "failed unexpectedly: Cannot allocate memory."}));

// ---------------------------------------------------------------------------
// Real causes

// What a case made fail, or why it cannot be made here.
struct Made {
    std::string skip;  // non-empty: the case cannot run here, and why
    FailedStep step = FailedStep::Open;
    int error = 0;
    int dirFd = AT_FDCWD;
    std::string name;
    std::vector<std::string> expected;  // parts of the reason
    std::string reason;                 // set when the reason had to be taken in a child
};

Made Skip(std::string why)
{
    Made made;
    made.skip = std::move(why);
    return made;
}

// Sets or clears chattr marks through the same ioctl chattr uses.
bool SetMarks(const std::string& path, unsigned marks, bool on, int* error = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | static_cast<int>(marks)) : (flags & ~static_cast<int>(marks));
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!ok && error)
        *error = errno;
    ::close(fd);
    return ok;
}

class FailureCause : public ::testing::Test {
protected:
    ~FailureCause() override
    {
        for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it)
            (*it)();
        if (dirFd_ >= 0)
            ::close(dirFd_);
    }

    // The folder the cases work in, as an open handle the way the shredder holds it.
    int DirFd()
    {
        if (dirFd_ < 0)
            dirFd_ = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return dirFd_;
    }

    // A chattr mark on path, taken off again before the folder is removed.
    std::string Mark(const std::string& path, unsigned marks)
    {
        int error = 0;
        if (!SetMarks(path, marks, true, &error))
            return std::string("cannot set a chattr mark here (") + ::strerrordesc_np(error) +
                   "): it needs root and a file system that keeps the marks (not tmpfs)";
        cleanups_.push_back([path, marks] { SetMarks(path, marks, false); });
        return {};
    }

    // A fresh tmpfs on folder, unmounted again at the end.
    std::string MountTmpfs(const std::string& folder)
    {
        if (::geteuid() != 0)
            return "mounting a file system needs root";
        if (::mount("vz-test", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("cannot mount a tmpfs here: ") + ::strerrordesc_np(errno);
        cleanups_.push_back([folder] { ::umount2(folder.c_str(), MNT_DETACH); });
        return {};
    }

    // Runs a case's own body, skipping with its reason when it cannot run here.
    void Check(const std::function<Made()>& make)
    {
        Made made = make();
        if (!made.skip.empty())
            GTEST_SKIP() << made.skip;
        const std::string reason =
            made.reason.empty() ? DescribeFailure(made.step, made.error, made.dirFd, made.name) : made.reason;
        for (const std::string& part : made.expected)
            EXPECT_THAT(reason, HasSubstr(part));
        // One line: the same text goes to standard error as one line.
        EXPECT_THAT(reason, Not(HasSubstr("\n")));
    }

    TempDir dir;

private:
    int dirFd_ = -1;
    std::vector<std::function<void()>> cleanups_;
};

TEST_F(FailureCause, ImmutableFile)
{
    Check([this] {
        dir.WriteFile("locked", "content");
        if (std::string why = Mark(dir / "locked", FS_IMMUTABLE_FL); !why.empty())
            return Skip(why);
        Made made;
        made.step = FailedStep::Open;
        made.dirFd = DirFd();
        made.name = "locked";
        made.error = ::openat(made.dirFd, "locked", O_RDWR | O_NOFOLLOW) < 0 ? errno : 0;
        made.expected = {"cannot open: Operation not permitted.",
                         "The file is marked immutable (chattr +i)", "chattr -i, as root"};
        return made;
    });
}

TEST_F(FailureCause, AppendOnlyFile)
{
    Check([this] {
        dir.WriteFile("log", "content");
        if (std::string why = Mark(dir / "log", FS_APPEND_FL); !why.empty())
            return Skip(why);
        Made made;
        made.step = FailedStep::Open;
        made.dirFd = DirFd();
        made.name = "log";
        made.error = ::openat(made.dirFd, "log", O_RDWR | O_NOFOLLOW) < 0 ? errno : 0;
        made.expected = {"cannot open: Operation not permitted.", "The file is marked append-only (chattr +a)"};
        return made;
    });
}

TEST_F(FailureCause, FileInAnImmutableFolder)
{
    Check([this] {
        dir.WriteFile("box/file", "content");
        if (std::string why = Mark(dir / "box", FS_IMMUTABLE_FL); !why.empty())
            return Skip(why);
        Made made;
        made.step = FailedStep::Delete;
        made.name = dir / "box/file";  // a full path works as well as a handle
        made.error = ::unlink(made.name.c_str()) != 0 ? errno : 0;
        made.expected = {"cannot delete: Operation not permitted.",
                         "The folder that holds it is marked immutable (chattr +i)"};
        return made;
    });
}

TEST_F(FailureCause, ReadOnlyMount)
{
    Check([this] {
        const std::string mnt = dir.MakeDir("ro");
        if (std::string why = MountTmpfs(mnt); !why.empty())
            return Skip(why);
        dir.WriteFile("ro/file", "content");
        if (::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return Skip(std::string("cannot remount read-only: ") + ::strerrordesc_np(errno));
        Made made;
        made.step = FailedStep::Rename;
        made.name = mnt + "/file";
        made.error = ::rename(made.name.c_str(), (mnt + "/########").c_str()) != 0 ? errno : 0;
        made.expected = {"cannot rename: Read-only file system.", "mounted read-only"};
        return made;
    });
}

TEST_F(FailureCause, MountPointFolder)
{
    Check([this] {
        const std::string mnt = dir.MakeDir("mnt");
        if (std::string why = MountTmpfs(mnt); !why.empty())
            return Skip(why);
        Made made;
        made.step = FailedStep::RemoveFolder;
        made.dirFd = DirFd();
        made.name = "mnt";
        made.error = ::unlinkat(made.dirFd, "mnt", AT_REMOVEDIR) != 0 ? errno : 0;
        made.expected = {"cannot remove the folder: Device or resource busy.", "It is a mount point"};
        return made;
    });
}

// The reason as another user sees it: root bypasses permission checks, so a
// child drops to "nobody" before it tries the step and describes it.
std::string AsAnotherUser(const std::function<std::string()>& attempt, std::string* skip)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *skip = "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string out;
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
            out = attempt();
        else
            out = "\x01" "cannot drop to uid 65534";
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!out.empty() && out[0] == '\x01')
        *skip = out.substr(1);
    return out;
}

TEST_F(FailureCause, NoPermissionForTheFolder)
{
    Check([this] {
        const std::string path = dir.WriteFile("shared/file", "content");
        Made made;
        made.step = FailedStep::Delete;
        made.name = path;
        auto attempt = [path] {
            const int error = ::unlink(path.c_str()) != 0 ? errno : 0;
            return DescribeFailure(FailedStep::Delete, error, AT_FDCWD, path);
        };
        if (::geteuid() == 0) {
            // The other user may look into the folders but not change them.
            ::chmod(dir.Path().c_str(), 0755);
            ::chmod((dir / "shared").c_str(), 0755);
            std::string skip;
            made.reason = AsAnotherUser(attempt, &skip);
            if (!skip.empty())
                return Skip(skip);
            made.expected = {"cannot delete: Permission denied.",
                             "No permission: the folder that holds it belongs to root, and you (nobody) may not "
                             "change it."};
        } else {
            ::chmod((dir / "shared").c_str(), 0555);
            made.reason = attempt();
            ::chmod((dir / "shared").c_str(), 0755);
            made.expected = {"cannot delete: Permission denied.", "No permission: the folder that holds it belongs to"};
        }
        return made;
    });
}

// No permission for the file's content: read and write are told apart, so a
// file the other user may write but not read, or neither, is described as it is.
TEST_F(FailureCause, NoPermissionToWriteTheFile)
{
    struct Case {
        mode_t mode;
        const char* hint;
    };
    const Case cases[] = {
        {0622, "No permission: it belongs to root, and you (nobody) may write to it but not read it."},
        {0644, "No permission: it belongs to root, and you (nobody) may not write to it."},
        {0600, "No permission: it belongs to root, and you (nobody) may neither read nor write it."},
    };
    for (const Case& c : cases) {
        Check([&] {
            const std::string path = dir.WriteFile("theirs", "content");
            if (::geteuid() != 0)
                return Skip("needs root, to give the file to another user than the one who tries it");
            ::chmod(dir.Path().c_str(), 0755);
            ::chmod(path.c_str(), c.mode);
            std::string skip;
            Made made;
            made.reason = AsAnotherUser(
                [path] {
                    // An open for reading and writing, as a program that
                    // reads its file back would make it.
                    const int error = ::open(path.c_str(), O_RDWR | O_NOFOLLOW) < 0 ? errno : 0;
                    return DescribeFailure(FailedStep::Open, error, AT_FDCWD, path);
                },
                &skip);
            if (!skip.empty())
                return Skip(skip);
            made.expected = {"cannot open: Permission denied.", c.hint};
            return made;
        });
    }
}

TEST_F(FailureCause, SomeoneElsesNameInASharedFolder)
{
    Check([this] {
        if (::geteuid() != 0)
            return Skip("needs root, to give the name to another user than the one who tries it");
        const std::string shared = dir.MakeDir("shared");
        const std::string path = dir.WriteFile("shared/theirs", "content");
        ::chmod(dir.Path().c_str(), 0755);
        ::chmod(shared.c_str(), 01777);
        std::string skip;
        Made made;
        made.reason = AsAnotherUser(
            [path] {
                const int error = ::unlink(path.c_str()) != 0 ? errno : 0;
                return DescribeFailure(FailedStep::Delete, error, AT_FDCWD, path);
            },
            &skip);
        if (!skip.empty())
            return Skip(skip);
        made.expected = {"cannot delete: Operation not permitted.",
                         "No permission: it is in a shared folder, where only the owner of a name may rename or "
                         "remove it, and it belongs to root, not to you (nobody)."};
        return made;
    });
}

// Starts program as a child that has path open (or runs from it) once the
// read returns; the child is killed when the test ends.
pid_t StartHolding(const std::string& program, const std::string& path, bool openIt)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (openIt && ::open(path.c_str(), O_RDONLY) < 0)  // inherited by the program
            ::_exit(1);
        ::execl(program.c_str(), "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    // The write end closes at the exec: no waiting on a clock.
    char c;
    while (::read(ready[0], &c, 1) > 0) {
    }
    ::close(ready[0]);
    return child;
}

TEST_F(FailureCause, AProgramRunningFromTheFile)
{
    Check([this] {
        const std::string copy = dir / "sleeper";
        if (std::system(("cp /bin/sleep '" + copy + "'").c_str()) != 0)
            return Skip("cannot copy /bin/sleep");
        const pid_t child = StartHolding(copy, copy, false);
        Made made;
        made.step = FailedStep::Open;
        made.dirFd = DirFd();
        made.name = "sleeper";
        made.error = ::openat(made.dirFd, "sleeper", O_RDWR | O_NOFOLLOW) < 0 ? errno : 0;
        made.reason = DescribeFailure(made.step, made.error, made.dirFd, made.name);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        made.expected = {"cannot open: Text file busy.",
                         "It is in use by sleeper (process " + std::to_string(child) + ")"};
        return made;
    });
}

TEST_F(FailureCause, HeldOpenByAChildProcess)
{
    Check([this] {
        const std::string path = dir.WriteFile("busy", "content");
        const pid_t child = StartHolding("/bin/sleep", path, true);
        if (child < 0)
            return Skip("no pipe");
        Made made;
        made.step = FailedStep::InUse;
        made.dirFd = DirFd();
        made.name = "busy";
        made.reason = DescribeFailure(made.step, 0, made.dirFd, made.name);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        made.expected = {"cannot open: the file is open in another program.",
                         "It is in use by sleep (process " + std::to_string(child) + ")"};
        return made;
    });
}

TEST(FailureReason, SeveralThreadsAtOnceGetTheSameWords)
{
    // The shredder's I/O threads describe their failures side by side.
    TempDir dir;
    const std::string path = dir.WriteFile("f", "x");
    ::chmod(dir.Path().c_str(), 0755);
    const std::string expected = DescribeFailure(FailedStep::Delete, EACCES, AT_FDCWD, path);
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round)
                seen[i] = DescribeFailure(FailedStep::Delete, EACCES, AT_FDCWD, path);
            DescribeFailure(FailedStep::InUse, 0, AT_FDCWD, path);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& words : seen)
        EXPECT_EQ(words, expected);
}

TEST(FailureReason, AFileNoOneHoldsNamesNoProgram)
{
    TempDir dir;
    const std::string path = dir.WriteFile("free", "content");
    EXPECT_EQ(DescribeFailure(FailedStep::InUse, 0, AT_FDCWD, path),
              "cannot open: the file is open in another program.");
}

TEST(FailureReason, ALinkIsNotFollowedForHints)
{
    // The mark of what a link leads to says nothing about the link itself.
    TempDir dir;
    dir.WriteFile("target", "content");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    const std::string reason = DescribeFailure(FailedStep::Delete, EBUSY, AT_FDCWD, dir / "link");
    EXPECT_THAT(reason, AllOf(StartsWith("cannot delete: Device or resource busy."), Not(HasSubstr("mount point")),
                              Not(HasSubstr("in use by"))));
}

} // namespace
} // namespace vz::test
