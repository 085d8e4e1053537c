// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LeasedFile.h"
#include "FileTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

extern char** environ;

namespace vz::test {
namespace {

// A forked helper process that does only async-signal-safe work: its body
// gets a pipe end to wait on and one to report on, and returns the exit code.
class Child {
public:
    explicit Child(const std::function<int(int in, int out)>& body)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe failed";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::_exit(body(toChild[0], fromChild[1]));
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        toChild_ = toChild[1];
        fromChild_ = fromChild[0];
        if (pid_ < 0)
            ADD_FAILURE() << "fork failed";
    }

    ~Child()
    {
        if (toChild_ >= 0)
            ::close(toChild_);
        ::close(fromChild_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }

    void Release()  // the child's wait on its pipe ends
    {
        ::close(toChild_);
        toChild_ = -1;
    }

    bool HasReported() const
    {
        pollfd p{fromChild_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    char Receive() const  // blocks until the child reports; 0 when it exited without
    {
        char c = 0;
        while (::read(fromChild_, &c, 1) < 0 && errno == EINTR) {
        }
        return c;
    }

    int ExitCode()  // -1 when the child did not exit normally
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool waited_ = false;
};

int WaitForRelease(int in)
{
    char c;
    while (::read(in, &c, 1) < 0 && errno == EINTR) {
    }
    return 0;
}

// The kernel lists a process waiting for a lease to be given up as its
// "BREAKER" in /proc/locks. Returns false when that did not happen in time.
bool WaitUntilBlockedOnLease(pid_t opener)
{
    const std::string pid = " " + std::to_string(opener) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("BREAKER") != std::string::npos && line.find(pid) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(LeasedFileTest, OpensWritesInPlaceAndSyncs)
{
    TempDir dir;
    const std::string path = dir.WriteFile("data", "0123456789");
    LeasedFile file;
    ASSERT_EQ(file.Open(AT_FDCWD, path), LeasedFile::Result::Ok);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 10u);
    EXPECT_TRUE(file.WriteAt(3, "abc", 3));
    EXPECT_TRUE(file.WriteAt(0, "", 0));
    EXPECT_TRUE(file.Sync());
    file.Close();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileBytes(path), "012abc6789");
    EXPECT_FALSE(file.WriteAt(0, "z", 1));
    EXPECT_FALSE(file.Sync());

    // Opening again after Close works: nothing of the first open lingers.
    ASSERT_EQ(file.Open(AT_FDCWD, path), LeasedFile::Result::Ok);
    LeasedFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.Size(), 10u);
    EXPECT_TRUE(moved.WriteAt(9, "Z", 1));
    LeasedFile assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(assigned.WriteAt(0, "A", 1));
    assigned.Close();
    EXPECT_EQ(ReadFileBytes(path), "A12abc678Z");
}

TEST(LeasedFileTest, SizeAndOffsetsBeyondFourGigabytes)
{
    TempDir dir;
    const std::string path = dir.WriteFile("sparse", "");
    const std::uint64_t size = 5ull << 30;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);

    LeasedFile file;
    ASSERT_EQ(file.Open(AT_FDCWD, path), LeasedFile::Result::Ok);
    EXPECT_EQ(file.Size(), size);
    ASSERT_TRUE(file.WriteAt(size - 4, "tail", 4));
    file.Close();

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char tail[4] = {};
    EXPECT_EQ(::pread(fd, tail, 4, static_cast<off_t>(size - 4)), 4);
    char low = 1;
    EXPECT_EQ(::pread(fd, &low, 1, static_cast<off_t>((size - 4) & 0xFFFFFFFFu)), 1);
    ::close(fd);
    EXPECT_EQ(std::string(tail, 4), "tail");
    EXPECT_EQ(low, 0) << "the write landed at the offset cut to 32 bits";
}

TEST(LeasedFileTest, RefusesWhatIsNotAnExistingRegularFile)
{
    TempDir dir;
    dir.WriteFile("target", "T");
    dir.MakeDir("folder");
    MakeLink("target", dir / "link");
    MakeLink("folder", dir / "folder-link");
    MakeLink("nowhere", dir / "dangling");
    MakeFifo(dir / "fifo");
    MakeLink("fifo", dir / "fifo-link");

    struct Case {
        const char* name;
        LeasedFile::Result expected;
    };
    const Case cases[] = {
        {"missing", LeasedFile::Result::Missing},
        {"missing-folder/file", LeasedFile::Result::Missing},
        {"target/below", LeasedFile::Result::Missing},
        {"folder", LeasedFile::Result::NotRegular},
        {"link", LeasedFile::Result::NotRegular},
        {"folder-link", LeasedFile::Result::NotRegular},
        {"dangling", LeasedFile::Result::NotRegular},
        // Opening a FIFO read-write would succeed and could stall a writer
        // elsewhere; it must be refused before any open.
        {"fifo", LeasedFile::Result::NotRegular},
        {"fifo-link", LeasedFile::Result::NotRegular},
    };
    for (const Case& c : cases) {
        LeasedFile file;
        EXPECT_EQ(file.Open(AT_FDCWD, dir / c.name), c.expected) << c.name;
        EXPECT_FALSE(file.IsOpen()) << c.name;
    }
    LeasedFile empty;
    EXPECT_EQ(empty.Open(AT_FDCWD, ""), LeasedFile::Result::Missing);

    // Nothing was opened through the links: the target is as it was and no
    // descriptor of it is left behind (one would make its lease fail).
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T");
    LeasedFile target;
    EXPECT_EQ(target.Open(AT_FDCWD, dir / "target"), LeasedFile::Result::Ok);
}

TEST(LeasedFileTest, OpensByNameInsideAFolderHandleAndTellsWhichFile)
{
    TempDir dir;
    const std::string path = dir.WriteFile("data", "0123");
    MakeLink("data", dir / "link");
    const UniqueFd folder = OpenForTest(dir.Path());

    LeasedFile file;
    ASSERT_EQ(file.Open(folder.Get(), "data"), LeasedFile::Result::Ok);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(file.Id(), (FileId{st.st_dev, st.st_ino}));
    EXPECT_EQ(file.Size(), 4u);
    EXPECT_EQ(file.Error(), 0);
    file.Close();

    EXPECT_EQ(file.Open(folder.Get(), "link"), LeasedFile::Result::NotRegular);
    EXPECT_EQ(file.Open(folder.Get(), "missing"), LeasedFile::Result::Missing);
    EXPECT_EQ(file.Error(), ENOENT);
    EXPECT_EQ(file.Open(folder.Get(), ""), LeasedFile::Result::Missing);
    EXPECT_EQ(file.Open(-1, "data"), LeasedFile::Result::Failed);
    EXPECT_EQ(file.Error(), EBADF);
}

TEST(LeasedFileTest, RefusesAFileThatAnotherProcessHasOpen)
{
    struct Case {
        const char* name;
        int flags;
        bool lease;
    };
    const Case cases[] = {
        {"open for reading", O_RDONLY, false},
        {"open for writing", O_WRONLY, false},
        {"held under a write lease", O_RDWR, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.WriteFile("held", "data");
        Child holder([&](int in, int out) {
            if (c.lease) {
                // The holder gets the break signal when we try; it must live on.
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                ::sigaction(SIGIO, &ignore, nullptr);
            }
            const int fd = ::open(path.c_str(), c.flags);
            if (fd < 0 || (c.lease && ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0))
                return 1;
            ::write(out, "r", 1);
            return WaitForRelease(in);
        });
        ASSERT_EQ(holder.Receive(), 'r') << c.name;

        LeasedFile file;
        EXPECT_EQ(file.Open(AT_FDCWD, path), LeasedFile::Result::InUse) << c.name;
        EXPECT_FALSE(file.IsOpen()) << c.name;

        holder.Release();
        EXPECT_EQ(holder.ExitCode(), 0) << c.name;
        // Once the other process is gone the same file opens.
        EXPECT_EQ(file.Open(AT_FDCWD, path), LeasedFile::Result::Ok) << c.name;
        file.Close();
        EXPECT_EQ(ReadFileBytes(path), "data") << c.name;
    }
}

TEST(LeasedFileTest, RefusesARunningProgram)
{
    TempDir dir;
    const std::string program = dir / "sleeper";
    ASSERT_EQ(std::system(("cp /bin/sleep '" + program + "'").c_str()), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    char arg0[] = "sleeper";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    // posix_spawn returns only after the exec, so the program is running.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        GTEST_SKIP() << "cannot run programs from " << dir.Path();

    LeasedFile file;
    EXPECT_EQ(file.Open(AT_FDCWD, program), LeasedFile::Result::InUse);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(file.Open(AT_FDCWD, program), LeasedFile::Result::Ok);
}

// What a file's own mode lets its owner (a user, not root, who may not
// override it) do with a pass: a file that may be written but not read is
// opened, and a file marked read-only only with the fix-up, which gives the
// owner the write through a handle and takes it back. Each case runs in a
// child that is "nobody"; its exit code is the case's verdict.
TEST(LeasedFileTest, TheOwnersModeDecidesAndTheFixUpTakesItsChangeBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the case as another user who owns the file";
    struct Case {
        const char* what;
        mode_t mode;
        bool fixUp;
        LeasedFile::Result expected;
        mode_t modeWhileOpen;
    };
    const Case cases[] = {
        {"write but not read", 0200, false, LeasedFile::Result::Ok, 0200},
        {"read-only, no fix-up", 0444, false, LeasedFile::Result::Failed, 0444},
        {"read-only, with the fix-up", 0444, true, LeasedFile::Result::Ok, 0644},
        {"no permission at all, with the fix-up", 0000, true, LeasedFile::Result::Ok, 0200},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        const std::string path = dir.WriteFile("mine", "mine");
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            OwnerWriteFixUp fixUp;
            LeasedFile file;
            if (file.Open(AT_FDCWD, path, c.fixUp ? &fixUp : nullptr) != c.expected)
                ::_exit(11);
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != c.modeWhileOpen)
                ::_exit(12);
            if (file.IsOpen() && !file.WriteAt(0, "over", 4))
                ::_exit(13);
            file.Close();
            fixUp.Undo();
            if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != c.mode)
                ::_exit(14);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << " (10: cannot drop to nobody, 11: open, 12: mode while "
                                                        "open, 13: write, 14: mode after)";
        EXPECT_EQ(ReadFileBytes(path), c.expected == LeasedFile::Result::Ok ? "over" : "mine") << c.what;
    }
}

TEST(LeasedFileTest, AnotherProcessOpeningTheHeldFileWaitsAndNeitherSideDies)
{
    TempDir dir;
    const std::string path = dir.WriteFile("held", "old!");
    LeasedFile file;
    ASSERT_EQ(file.Open(AT_FDCWD, path), LeasedFile::Result::Ok);

    // A non-blocking open elsewhere is turned away while we hold the file.
    // It also sends us the break signal, which must not end this process.
    Child prober([&](int, int out) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ::write(out, fd < 0 && errno == EWOULDBLOCK ? "w" : "o", 1);
        return 0;
    });
    ASSERT_EQ(prober.Receive(), 'w') << "the file was not held under a lease";
    EXPECT_EQ(prober.ExitCode(), 0);

    // A blocking open waits until we let go or until the kernel's lease
    // break time has passed (/proc/sys/fs/lease-break-time), whichever comes
    // first; a pass that outlasts that time is opened in the middle. Here we
    // let go long before, so the opener sees what we wrote.
    Child opener([&](int, int out) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return 1;
        char seen[5] = {};
        if (::read(fd, seen, 4) != 4)
            return 2;
        ::write(out, "d", 1);
        return (seen[0] == 'n' && seen[1] == 'e' && seen[2] == 'w' && seen[3] == '!') ? 0 : 3;
    });
    ASSERT_TRUE(WaitUntilBlockedOnLease(opener.Pid()));
    EXPECT_FALSE(opener.HasReported()) << "the other process opened the file while we held it";

    EXPECT_TRUE(file.WriteAt(0, "new!", 4));
    EXPECT_TRUE(file.Sync());
    file.Close();

    EXPECT_EQ(opener.Receive(), 'd');
    EXPECT_EQ(opener.ExitCode(), 0);

    struct sigaction current {};
    ASSERT_EQ(::sigaction(detail::LeaseBreakSignal(), nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL);
}

} // namespace
} // namespace vz::test
