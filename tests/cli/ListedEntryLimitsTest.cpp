// SPDX-License-Identifier: GPL-3.0-or-later
// The real vzshred on what a list entry can be and under the system's limits.

#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vz::test {
namespace {

struct Finished {
    int exitCode = -1;
    std::string err;
};

// vzshred with args, its store in dir, under an open-file limit of
// openFiles (0: the limit the tests run with), up to hardFiles (0: openFiles).
Finished RunVzshred(const TempDir& dir, std::vector<std::string> args, rlim_t openFiles = 0, rlim_t hardFiles = 0)
{
    args.insert(args.begin(), VZSHRED_EXECUTABLE);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string store = dir / "store.reg";
    const int err = ::memfd_create("vzshred-err", MFD_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{openFiles, hardFiles != 0 ? hardFiles : openFiles};
        if (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(126);
        ::setenv("VEVIZARIVOZ_REGISTRY", store.c_str(), 1);
        ::dup2(err, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Finished finished;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    ::lseek(err, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t got; (got = ::read(err, buffer, sizeof buffer)) > 0;)
        finished.err.append(buffer, static_cast<std::size_t>(got));
    ::close(err);
    return finished;
}

// A listed device is refused untouched, with the reason on standard error.
TEST(VzshredListedEntry, ADeviceIsRefusedWithItsReason)
{
    TempDir dir;
    const std::string node = dir / "loop-numbers";
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
        GTEST_SKIP() << "mknod is refused here: " << std::strerror(errno);

    const Finished finished = RunVzshred(dir, {"-n", "1", node});

    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_NE(finished.err.find(node), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("a device: its content is not overwritten; use a disk-wiping tool"),
              std::string::npos)
        << finished.err;
    struct stat st {};
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
}

// Under a low open-file limit the files in flight and the walk wait for a
// descriptor to come free instead of failing: a tree of 720 files in six
// folders goes whole.
TEST(VzshredListedEntry, ALowOpenFileLimitFailsNoFile)
{
    TempDir dir;
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 120; ++file)
            dir.WriteFile("tree/d" + std::to_string(folder) + "/f" + std::to_string(file), "content");

    const Finished finished = RunVzshred(dir, {"-r", "-n", "1", dir / "tree"}, 128);

    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(finished.err.find("Too many open files"), std::string::npos) << finished.err;
    struct stat st {};
    EXPECT_NE(::lstat((dir / "tree").c_str(), &st), 0);
}

// Every listed path holds its folder open from the warning to its turn: 300
// files each in a folder of its own go whole under a soft limit of 128
// descriptors that the hard limit lets the program raise.
TEST(VzshredListedEntry, ManyFilesOfManyFoldersFailNoFile)
{
    TempDir dir;
    std::vector<std::string> args = {"-n", "1"};
    for (int folder = 0; folder < 300; ++folder)
        args.push_back(dir.WriteFile("d" + std::to_string(folder) + "/f", "content"));

    const Finished finished = RunVzshred(dir, args, 128, 4096);

    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(finished.err.find("Too many open files"), std::string::npos) << finished.err;
    struct stat st {};
    for (std::size_t i = 2; i < args.size(); ++i)
        EXPECT_NE(::lstat(args[i].c_str(), &st), 0) << args[i];
}

} // namespace
} // namespace vz::test
