// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ShredderFixture.h"

namespace vz::test {
namespace {

// ---- any depth ----------------------------------------------------------------

// What the engine needs of a window, and nothing kept: a walk 10,000 levels
// deep sets statuses of up to 20,000 characters each.
class QuietHost : public EngineHost {
public:
    int boxes = 0;
    void ProcessMessages() override {}
    void Working(const std::string&) override {}
    void Failed(const ShredFailure&) override { ++boxes; }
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

} // namespace
} // namespace vz::test
