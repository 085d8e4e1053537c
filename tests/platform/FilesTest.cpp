/*
 * Checks the file services against real files in temporary folders: existence tests, renames that
 * must never replace a name, deletion, path helpers, giving back permissions, folder listing,
 * folder handles, exclusive opens under a lease, and whole-file writes and reads. Trees are
 * compared as snapshots built with lstat and readlink, so links and FIFOs are described and never
 * followed or opened. Every rename case runs with both strategies, once by path and once inside a
 * folder handle. The lease cases fork helper children that report over pipes, so each side's
 * progress is seen without waiting on a clock, except where the kernel's lock table has to be
 * polled.
 */
#include "platform/Files.h"
#include "platform/FilesInternal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Declared for posix_spawn below, which hands the spawned program this process's environment.
extern char** environ;

namespace vz::test {
namespace {

// ---------------------------------------------------------------- helpers

mode_t ModeOf(const std::string& path)
{
    // Zeroed so that a failed lstat, already reported by the expectation, yields mode 0 instead of
    // garbage; the mask keeps the set-id and sticky bits, which the set-user-id case needs.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string LinkTarget(const std::string& path)
{
    // readlink does not add a terminating NUL, so the returned length, not the buffer, bounds the
    // string; a failure gives an empty string, which a snapshot shows as "link to ".
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

void MakeLink(const std::string& target, const std::string& link)
{
    // An ASSERT inside a void helper ends only the helper, not the calling test, so the caller
    // goes on after a failed link.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

void MakeFifo(const std::string& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Every name under root with what it is and holds, links and FIFOs
// described without being followed or opened.
using Snapshot = std::map<std::string, std::string>;

// Keys are paths relative to root joined with '/', for example "a/sub/y". Kinds come from lstat,
// so a link to a folder is recorded as a link and never walked. Because the result is a map, two
// snapshots compare equal regardless of the order in which the folder was listed.
void TakeSnapshot(const std::string& root, const std::string& relative, Snapshot& out)
{
    // An empty relative path means the root itself; the root never gets an entry of its own.
    const auto entries = ListDirectory(relative.empty() ? root : root + "/" + relative);
    ASSERT_TRUE(entries.has_value()) << relative;
    for (const DirEntry& entry : *entries) {
        const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
        const std::string full = root + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat(full.c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            out[name] = "folder";
            // The folder's entry is written before recursing, so an empty folder still appears as
            // "folder".
            TakeSnapshot(root, name, out);
        } else if (S_ISLNK(st.st_mode)) {
            out[name] = "link to " + LinkTarget(full);
        } else if (S_ISREG(st.st_mode)) {
            // Only regular files are read; FIFOs fall to "special" without an open that could
            // block forever with no writer.
            out[name] = "file " + ReadFileBytes(full);
        } else {
            out[name] = "special";
        }
    }
}

Snapshot SnapshotOf(const TempDir& dir)
{
    // Starts the walk at the root with an empty relative path, so the map holds every name below
    // the TempDir and not the TempDir itself.
    Snapshot out;
    TakeSnapshot(dir.Path(), "", out);
    return out;
}

// The tree as it must look after a successful rename: from and everything
// under it now live under to; nothing else changed.
Snapshot Renamed(const Snapshot& before, const std::string& from, const std::string& to)
{
    // Builds the expected tree instead of editing the old one, so names outside the renamed
    // subtree are copied unchanged.
    Snapshot after;
    for (const auto& [name, what] : before) {
        // The "from/" prefix test stops "ab" from counting as under "a". Example: from "a" to "c"
        // maps "a/sub/y" to "c" + "/sub/y" = "c/sub/y"; rfind with position 0 is a starts-with
        // check.
        if (name == from)
            after[to] = what;
        else if (name.rfind(from + "/", 0) == 0)
            after[to + name.substr(from.size())] = what;
        else
            after[name] = what;
    }
    return after;
}

// A forked helper process that does only async-signal-safe work: its body
// gets a pipe end to wait on and one to report on, and returns the exit code.
class Child {
public:
    // Both pipes are close-on-exec. After the fork the child keeps only the read end of toChild
    // and the write end of fromChild, and leaves through _exit with the body's result, so no
    // destructors or test-framework teardown run in the copy.
    explicit Child(const std::function<int(int in, int out)>& body)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe failed";
        pid_ = ::fork();
        // The body may only make async-signal-safe calls here, since the child is a fork of a
        // possibly threaded process.
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::_exit(body(toChild[0], fromChild[1]));
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The parent keeps the other two ends; because each side has closed its unused ends, an
        // end of file arrives as soon as the last writer goes away.
        toChild_ = toChild[1];
        fromChild_ = fromChild[0];
        if (pid_ < 0)
            ADD_FAILURE() << "fork failed";
    }

    // Closing the write end releases a child still waiting; a child nobody waited for is killed
    // and reaped, so none outlives the test or is left as a zombie.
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

    // Closing the only write end makes the child's blocking read return 0, which ends
    // WaitForRelease.
    void Release()  // the child's wait on its pipe ends
    {
        ::close(toChild_);
        toChild_ = -1;
    }

    // A zero timeout makes poll return at once; it counts a pending byte and also a hang-up, so
    // this is true as well once the child has exited.
    bool HasReported() const
    {
        pollfd p{fromChild_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // EINTR is retried so a signal does not count as a report; on end of file c keeps its 0.
    char Receive() const  // blocks until the child reports; 0 when it exited without
    {
        char c = 0;
        while (::read(fromChild_, &c, 1) < 0 && errno == EINTR) {
        }
        return c;
    }

    // waited_ stops the destructor from killing and reaping a process that has already been reaped
    // here.
    int ExitCode()  // -1 when the child did not exit normally
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // -1 until the fork succeeds; the destructor acts on it only when positive.
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    // Set by ExitCode so the destructor knows the pid no longer belongs to the child.
    bool waited_ = false;
};

// Blocks until the parent sends a byte or closes its end; any error other than EINTR also ends the
// wait, and exit code 0 reports a normal finish.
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
    // The pid is framed by spaces so that, for example, 12 does not match inside 123 or another
    // number on the same line.
    const std::string pid = " " + std::to_string(opener) + " ";
    // Checks the lock table every 2 milliseconds for up to 20 seconds; only a timeout makes the
    // caller's assertion fail.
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

// ---------------------------------------------------------------- test folders

TEST(TempDirTest, RemovesLockedContentButNothingThatLinksPointTo)
{
    // A folder outside the temporary tree with mode 0500: if cleanup followed the link to it and
    // changed its mode or contents, the checks after the block would see it.
    TempDir outside;
    const std::string keptFile = outside.WriteFile("kept", "K");
    const std::string keptFolder = outside.MakeDir("kept-folder");
    outside.WriteFile("kept-folder/inner", "I");
    // 0500 leaves the owner unable to add or remove names, so cleanup reaching it through the link
    // would have to change the mode first.
    ASSERT_EQ(::chmod(keptFolder.c_str(), 0500), 0);

    std::string removed;
    {
        // Scoped so that destruction, and with it the removal of the whole tree, happens before
        // the checks below.
        TempDir dir;
        removed = dir.Path();
        EXPECT_EQ(dir.WriteFile("a/b/file", "F"), dir / "a/b/file");
        EXPECT_EQ(ReadFileBytes(dir / "a/b/file"), "F");
        EXPECT_EQ(dir.MakeDir("c/d"), dir / "c/d");
        EXPECT_TRUE(DirectoryExists(dir / "c/d"));
        MakeLink(keptFile, dir / "file-link");
        MakeLink(keptFolder, dir / "folder-link");
        MakeFifo(dir / "a/fifo");
        // a/b gets no permission and a loses write, so removal only succeeds if cleanup gives the
        // permissions back, deepest folders included.
        ASSERT_EQ(::chmod((dir / "a/b").c_str(), 0), 0);
        ASSERT_EQ(::chmod((dir / "a").c_str(), 0500), 0);
    }
    // Neither kind of name may remain where the tree was.
    EXPECT_FALSE(FileExists(removed) || DirectoryExists(removed));
    EXPECT_EQ(ReadFileBytes(keptFile), "K");
    EXPECT_EQ(ReadFileBytes(keptFolder + "/inner"), "I");
    // The mode of the folder behind the link must be unchanged, proving cleanup did not follow the
    // link.
    EXPECT_EQ(ModeOf(keptFolder), 0500u);
    // A missing file reads as an empty string rather than failing the test.
    EXPECT_EQ(ReadFileBytes(outside / "missing"), "");
}

// The variable's earlier value is saved and put back at the end, so other tests in the same
// process see it as they found it.
TEST(TempRegistryTest, PointsTheStoreAtAFreshFileAndRestoresTheVariable)
{
    const char* variable = "VEVIZARIVOZ_REGISTRY";
    const char* before = std::getenv(variable);
    const std::string saved = before ? before : "";

    // Runs once with a value already set and once with none, since restoring has to undo both a
    // replacement and a fresh setting.
    for (const bool hadValue : {true, false}) {
        if (hadValue)
            ::setenv(variable, "/earlier/store.reg", 1);
        else
            ::unsetenv(variable);
        {
            TempRegistry registry;
            // The store lives in a folder of its own; the folder part of its path always ends in
            // '/'.
            EXPECT_EQ(ExtractFilePath(registry.File()).back(), '/');
            EXPECT_EQ(registry.File().substr(registry.File().rfind('/') + 1), "registry.reg");
            ASSERT_NE(std::getenv(variable), nullptr);
            EXPECT_EQ(std::string(std::getenv(variable)), registry.File());
            // The folder is made at once but the file only when written.
            EXPECT_FALSE(FileExists(registry.File()));
            EXPECT_TRUE(DirectoryExists(ExtractFilePath(registry.File())));
            // Bytes are written as given, with the carriage return kept.
            registry.WriteText("text\r\n");
            EXPECT_EQ(ReadFileBytes(registry.File()), "text\r\n");
        }
        // After the registry is gone the variable holds its earlier value again, or is unset if it
        // had none.
        const char* after = std::getenv(variable);
        if (hadValue) {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(std::string(after), "/earlier/store.reg");
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }

    // Puts back the process's own value, which the loop above overwrote.
    if (before)
        ::setenv(variable, saved.c_str(), 1);
    else
        ::unsetenv(variable);
}

// ---------------------------------------------------------------- existence

TEST(FileExistsTest, TellsKindsWithoutFollowingLinks)
{
    // FileExists answers for the name itself as lstat sees it, so any link, even a dangling one or
    // a link to a folder, counts as a file; DirectoryExists is true only for a real folder.
    TempDir dir;
    dir.WriteFile("file", "x");
    dir.MakeDir("folder");
    MakeLink(dir / "file", dir / "link-to-file");
    MakeLink(dir / "folder", dir / "link-to-folder");
    MakeLink(dir / "nowhere", dir / "dangling");
    MakeFifo(dir / "fifo");

    struct Case {
        std::string path;
        bool file;
        bool folder;
    };
    // Each row gives the expected answers of FileExists and of DirectoryExists; a name below a
    // regular file and the empty string match neither.
    const Case cases[] = {
        {dir / "file", true, false},
        {dir / "folder", false, true},
        {dir / "folder/", false, true},
        {dir / "link-to-file", true, false},
        {dir / "link-to-folder", true, false},
        {dir / "dangling", true, false},
        {dir / "fifo", true, false},
        {dir / "missing", false, false},
        {dir / "file/below", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
    }
}

// ---------------------------------------------------------------- rename

struct RenameCase {
    // Shown in test names through PrintTo and RenameCaseName.
    const char* name;
    // Builds the starting tree in a fresh TempDir; from and to are relative to it.
    std::function<void(const TempDir&)> setup;
    const char* from;
    const char* to;
    // Whether the rename has to happen; when false the tree must stay exactly as it was.
    bool renamed;
};

// Any existing name at the target refuses the rename, even a dangling link or an empty folder that
// rename(2) alone would replace. Moving a folder into itself and a missing source or target folder
// are refused as well.
const RenameCase kRenameCases[] = {
    {"FileToFreeName", [](const TempDir& d) { d.WriteFile("a", "A"); }, "a", "b", true},
    {"FileIntoOtherFolder", [](const TempDir& d) { d.WriteFile("a", "A"); d.MakeDir("d"); }, "a", "d/a", true},
    {"FileOntoFile", [](const TempDir& d) { d.WriteFile("a", "A"); d.WriteFile("b", "B"); }, "a", "b", false},
    {"FileOntoEmptyFolder", [](const TempDir& d) { d.WriteFile("a", "A"); d.MakeDir("b"); }, "a", "b", false},
    {"FileOntoDanglingLink", [](const TempDir& d) { d.WriteFile("a", "A"); MakeLink("nowhere", d / "b"); },
     "a", "b", false},
    {"FileOntoLinkToFolder",
     [](const TempDir& d) { d.WriteFile("a", "A"); d.MakeDir("f"); MakeLink("f", d / "b"); }, "a", "b", false},
    {"FolderToFreeName", [](const TempDir& d) { d.WriteFile("a/x", "X"); d.WriteFile("a/sub/y", "Y"); },
     "a", "c", true},
    {"EmptyFolderOntoEmptyFolder", [](const TempDir& d) { d.MakeDir("a"); d.MakeDir("b"); }, "a", "b", false},
    {"FolderOntoEmptyFolder", [](const TempDir& d) { d.WriteFile("a/x", "X"); d.MakeDir("b"); }, "a", "b", false},
    {"FolderOntoFile", [](const TempDir& d) { d.MakeDir("a"); d.WriteFile("b", "B"); }, "a", "b", false},
    {"FolderIntoItself", [](const TempDir& d) { d.WriteFile("a/x", "X"); }, "a", "a/b", false},
    {"LinkToFreeName", [](const TempDir& d) { d.WriteFile("t", "T"); MakeLink("t", d / "a"); }, "a", "b", true},
    {"LinkToFolderToFreeName", [](const TempDir& d) { d.WriteFile("f/x", "X"); MakeLink("f", d / "a"); },
     "a", "b", true},
    {"DanglingLinkToFreeName", [](const TempDir& d) { MakeLink("nowhere", d / "a"); }, "a", "b", true},
    {"FifoToFreeName", [](const TempDir& d) { MakeFifo(d / "a"); }, "a", "b", true},
    {"MissingSource", [](const TempDir& d) { d.WriteFile("other", "O"); }, "a", "b", false},
    {"MissingTargetFolder", [](const TempDir& d) { d.WriteFile("a", "A"); }, "a", "no/b", false},
};

// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const RenameCase& c, std::ostream* os)
{
    *os << c.name;
}

using RenameParam = std::tuple<RenameCase, detail::RenameStrategy>;

// Every case, with the native rename and with its fallback.
auto RenameCasesBothWays()
{
    // Seventeen cases times two strategies gives 34 instances in each suite that uses this.
    return ::testing::Combine(::testing::ValuesIn(kRenameCases),
                              ::testing::Values(detail::RenameStrategy::Native, detail::RenameStrategy::Fallback));
}

std::string RenameCaseName(const ::testing::TestParamInfo<RenameParam>& info)
{
    // For example "FileOntoFile_Fallback"; the suffix keeps the two strategies' instance names
    // distinct.
    return std::string(std::get<0>(info.param).name)
           + (std::get<1>(info.param) == detail::RenameStrategy::Native ? "_Native" : "_Fallback");
}

class RenameTest : public ::testing::TestWithParam<RenameParam> {};

// The name says the rule: a refused rename changes nothing, and an accepted one moves exactly the
// subtree.
TEST_P(RenameTest, NeverReplacesAnExistingName)
{
    const auto& [c, strategy] = GetParam();
    TempDir dir;
    c.setup(dir);
    const Snapshot before = SnapshotOf(dir);

    // The path form reports only success or failure as a bool.
    EXPECT_EQ(detail::RenameNoReplace(dir / c.from, dir / c.to, strategy), c.renamed);

    // The whole tree is compared, so a replaced target or a leftover half-moved name fails the
    // case.
    EXPECT_EQ(SnapshotOf(dir), c.renamed ? Renamed(before, c.from, c.to) : before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest, RenameCasesBothWays(), RenameCaseName);

// The public rename refuses an existing target and empty names on either side, and the refused
// calls must leave both files as they were.
TEST(RenameFileTest, UsesTheNativeWayAndRefusesEmptyNames)
{
    TempDir dir;
    dir.WriteFile("a", "A");
    dir.WriteFile("b", "B");
    EXPECT_FALSE(RenameFile(dir / "a", dir / "b"));
    EXPECT_FALSE(RenameFile(dir / "a", ""));
    EXPECT_FALSE(RenameFile("", dir / "c"));
    EXPECT_TRUE(RenameFile(dir / "a", dir / "c"));
    EXPECT_EQ(ReadFileBytes(dir / "b"), "B");
    EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
    EXPECT_FALSE(FileExists(dir / "a"));
}

// ---------------------------------------------------------------- delete, remove

TEST(DeleteTest, RemovesNamesNotWhatLinksPointTo)
{
    // Links point at names inside the tree, so following one would remove or keep something the
    // checks below can see.
    TempDir dir;
    dir.WriteFile("target", "T");
    dir.WriteFile("full/x", "X");
    dir.MakeDir("empty");
    MakeLink("target", dir / "file-link");
    MakeLink("empty", dir / "folder-link");

    // Removes the link name only; the file it names still reads "T".
    EXPECT_TRUE(DeleteFile(dir / "file-link"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T");
    // A link to a folder is not a folder for RemoveDir, but DeleteFile removes it as any other
    // name.
    EXPECT_FALSE(RemoveDir(dir / "folder-link"));
    EXPECT_TRUE(DeleteFile(dir / "folder-link"));
    EXPECT_TRUE(DirectoryExists(dir / "empty"));

    // DeleteFile refuses a folder, RemoveDir refuses a folder with content or a file, and missing
    // or empty names fail.
    EXPECT_FALSE(DeleteFile(dir / "empty"));
    EXPECT_FALSE(RemoveDir(dir / "full"));
    EXPECT_FALSE(RemoveDir(dir / "target"));
    EXPECT_FALSE(DeleteFile(dir / "missing"));
    EXPECT_FALSE(DeleteFile(""));
    EXPECT_FALSE(RemoveDir(""));

    EXPECT_TRUE(RemoveDir(dir / "empty"));
    EXPECT_TRUE(DeleteFile(dir / "target"));
    // Only the non-empty folder is left; target went through DeleteFile just above.
    EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"full", "folder"}, {"full/x", "file X"}}));
}

// ---------------------------------------------------------------- paths

TEST(ExtractFilePathTest, KeepsEverythingUpToTheLastSlash)
{
    // The result keeps everything up to and including the last '/', and is empty when there is
    // none; backslash and colon are ordinary characters, so "/a b/c:d\\e" gives "/a b/".
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/file.txt", "/home/u/"},
        {"/file", "/"},
        {"/", "/"},
        {"/home/u/", "/home/u/"},
        {"relative/name", "relative/"},
        {"name", ""},
        {"", ""},
        {"/a b/c:d\\e", "/a b/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ExtractFilePath(path), expected) << path;
}

TEST(GetCurrentDirTest, ReadsPathsLongerThanAFirstGuess)
{
    TempDir dir;
    // Resolved first because the current-directory path comes back with links resolved; compared
    // with an unresolved path the equality below could fail.
    char* real = ::realpath(dir.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string deep = real;
    std::free(real);
    // Twelve parts of 60 letters each add 12 × 61 = 732 bytes, so the path is longer than 700
    // bytes whatever the base.
    for (int i = 0; i < 12; ++i)
        deep += "/" + std::string(60, static_cast<char>('a' + i));
    // mkdir -p makes every level in one call; the single quotes hold the path as one shell word.
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);

    const std::string saved = GetCurrentDir();
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    const std::string seen = GetCurrentDir();
    // The working directory is restored before anything is compared, so a failed expectation does
    // not leave the process inside the deep tree.
    ASSERT_EQ(::chdir(saved.c_str()), 0);

    EXPECT_GT(seen.size(), 700u);
    EXPECT_EQ(seen, deep);
}

// ---------------------------------------------------------------- read-only

TEST(ClearReadOnlyTest, GivesTheOwnerBackWhatRemovalNeeds)
{
    struct Case {
        const char* name;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // Files gain owner read and write, folders owner read, write and search; other bits are kept,
    // so 04555 becomes 04755 and 0640 or 0750 stay as they are.
    const Case cases[] = {
        {"read-only file", false, 0444, 0644},
        {"owner-only read file", false, 0400, 0600},
        {"file without any permission", false, 0000, 0600},
        {"write-only file", false, 0200, 0600},
        {"writable file", false, 0640, 0640},
        {"set-user-id file", false, 04555, 04755},
        {"read-only folder", true, 0555, 0755},
        {"folder without any permission", true, 0000, 0700},
        {"write-only folder", true, 0200, 0700},
        {"unsearchable folder", true, 0600, 0700},
        {"full folder", true, 0750, 0750},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = c.folder ? dir.MakeDir(c.name) : dir.WriteFile(c.name, "x");
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        ClearReadOnly(path);
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
    }
    // A missing name and the empty string are simply ignored; only a crash would fail here.
    ClearReadOnly(dir / "missing");
    ClearReadOnly("");
}

// A link passed to ClearReadOnly leaves the mode of what it points to untouched, for files and
// folders alike.
TEST(ClearReadOnlyTest, LeavesWhatALinkPointsToAlone)
{
    TempDir dir;
    const std::string file = dir.WriteFile("file", "x");
    const std::string folder = dir.MakeDir("folder");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    MakeLink(file, dir / "file-link");
    MakeLink(folder, dir / "folder-link");

    ClearReadOnly(dir / "file-link");
    ClearReadOnly(dir / "folder-link");

    EXPECT_EQ(ModeOf(file), 0444u);
    EXPECT_EQ(ModeOf(folder), 0500u);
}

// ---------------------------------------------------------------- listing

TEST(ListDirectoryTest, ListsEveryNameWithItsKind)
{
    TempDir dir;
    dir.WriteFile("list/file", "x");
    dir.WriteFile("list/.hidden", "x");
    dir.WriteFile("list/..dots", "x");
    dir.WriteFile("list/sub/inner", "x");
    MakeLink("sub", dir / "list/link");
    MakeFifo(dir / "list/fifo");

    // Only the exact names "." and ".." are skipped; "..dots" and ".hidden" are ordinary entries.
    // Kinds are the names' own, so the link shows as Symlink and the FIFO as Other.
    auto entries = ListDirectory(dir / "list");
    ASSERT_TRUE(entries.has_value());
    std::vector<std::pair<std::string, EntryKind>> seen;
    for (const DirEntry& e : *entries)
        seen.emplace_back(e.name, e.kind);
    // The order of a listing is up to the file system, so both sides are sorted before comparing.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<std::string, EntryKind>> expected = {
        {"..dots", EntryKind::RegularFile}, {".hidden", EntryKind::RegularFile},
        {"fifo", EntryKind::Other},         {"file", EntryKind::RegularFile},
        {"link", EntryKind::Symlink},       {"sub", EntryKind::Directory},
    };
    EXPECT_EQ(seen, expected);

    // An empty folder gives an empty list, not nullopt, which is kept for failures.
    auto empty = ListDirectory(dir.MakeDir("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(ListDirectoryTest, ReportsWhatCannotBeListed)
{
    TempDir dir;
    dir.WriteFile("file", "x");
    dir.MakeDir("folder");
    MakeLink("folder", dir / "link");
    // A missing name, a file and the empty string all give nullopt.
    EXPECT_EQ(ListDirectory(dir / "missing"), std::nullopt);
    EXPECT_EQ(ListDirectory(dir / "file"), std::nullopt);
    EXPECT_EQ(ListDirectory(""), std::nullopt);
    // A link to a folder is never listed, not even with a trailing slash: a
    // folder swapped for a link after the caller looked must not be walked.
    EXPECT_EQ(ListDirectory(dir / "link"), std::nullopt);
    EXPECT_EQ(ListDirectory(dir / "link/"), std::nullopt);
    EXPECT_TRUE(ListDirectory(dir / "folder/").has_value());
}

// ---------------------------------------------------------------- folder handles

// An open folder for a test, closed at the end.
UniqueFd OpenForTest(const std::string& path)
{
    // A real directory handle that can be listed and used with the *at calls; UniqueFd closes it
    // when the test ends.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.IsOpen()) << path;
    return fd;
}

class RenameAtTest : public ::testing::TestWithParam<RenameParam> {};

// The same cases inside a folder handle, both ways.
TEST_P(RenameAtTest, NeverReplacesAnExistingNameInsideTheFolder)
{
    const auto& [c, strategy] = GetParam();
    TempDir dir;
    c.setup(dir);
    const Snapshot before = SnapshotOf(dir);
    const UniqueFd folder = OpenForTest(dir.Path());

    // The handle form returns an errno value, 0 on success, which is shown on failure.
    const int error = detail::RenameNoReplaceAt(folder.Get(), c.from, c.to, strategy);

    EXPECT_EQ(error == 0, c.renamed) << std::strerror(error);
    EXPECT_EQ(SnapshotOf(dir), c.renamed ? Renamed(before, c.from, c.to) : before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameAtTest, RenameCasesBothWays(), RenameCaseName);

TEST(FolderHandleTest, OpensFoldersByNameButNeverThroughALink)
{
    TempDir dir;
    dir.WriteFile("folder/inner", "x");
    dir.WriteFile("file", "x");
    MakeLink("folder", dir / "link");
    const UniqueFd top = OpenForTest(dir.Path());

    struct Case {
        const char* name;
        int error;  // 0: opened
    };
    // The table gives the error expected from OpenFolderAt for each name, or 0 when it opens; the
    // empty name fails with ENOENT.
    const Case cases[] = {{"folder", 0}, {"link", ELOOP}, {"file", ENOTDIR}, {"missing", ENOENT}, {"", ENOENT}};
    for (const Case& c : cases) {
        int error = 0;
        // OpenFolderAt takes a single name inside the handle's folder and will not go through a
        // link.
        const UniqueFd fd = OpenFolderAt(top.Get(), c.name, &error);
        EXPECT_EQ(fd.IsOpen(), c.error == 0) << c.name;
        // A link under the name is refused as a link or as no folder.
        if (c.error == ELOOP) {
            EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << c.name << ": " << std::strerror(error);
        } else if (c.error != 0) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }

    // ".." is the folder above.
    const UniqueFd folder = OpenFolderAt(top.Get(), "folder", nullptr);
    const UniqueFd up = OpenFolderAt(folder.Get(), "..", nullptr);
    EntryInfo upInfo;
    EntryInfo topInfo;
    // The empty name inspects the folder the handle holds, so ".." from "folder" has to be the
    // same file as the top.
    ASSERT_EQ(InspectAt(up.Get(), "", upInfo), 0);
    ASSERT_EQ(InspectAt(top.Get(), "", topInfo), 0);
    EXPECT_TRUE(SameFile(upInfo, topInfo));

    // The path of a listed entry's folder is taken as the user wrote it,
    // links included.
    int error = 0;
    // OpenFolderPath, unlike OpenFolderAt, follows a link in the path, so "link" opens the folder
    // it names and "inner" is found in it.
    const UniqueFd throughLink = OpenFolderPath(dir / "link", &error);
    ASSERT_TRUE(throughLink.IsOpen()) << std::strerror(error);
    EXPECT_EQ(::faccessat(throughLink.Get(), "inner", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    // A file is refused with ENOTDIR and the empty path with ENOENT.
    EXPECT_FALSE(OpenFolderPath(dir / "file", &error).IsOpen());
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(OpenFolderPath("", &error).IsOpen());
    EXPECT_EQ(error, ENOENT);
}

// A handle stays on its folder when the folder is moved and a link put in its
// place: names looked up through it are found in the folder it holds.
TEST(FolderHandleTest, StaysOnItsFolderWhenTheNameIsSwappedForALink)
{
    TempDir dir;
    TempDir outside;
    dir.WriteFile("folder/name", "inside");
    outside.WriteFile("name", "outside");
    // The handle is taken before the folder is moved and the link put under its old name.
    const UniqueFd folder = OpenFolderPath(dir / "folder", nullptr);
    ASSERT_TRUE(folder.IsOpen());
    ASSERT_EQ(::rename((dir / "folder").c_str(), (dir / "moved").c_str()), 0);
    MakeLink(outside.Path(), dir / "folder");

    // The delete goes through the handle, so the file in the moved folder goes and the file behind
    // the link is kept.
    EXPECT_EQ(DeleteAt(folder.Get(), "name"), 0);

    EXPECT_EQ(ReadFileBytes(outside / "name"), "outside");
    EXPECT_FALSE(FileExists(dir / "moved/name"));
}

TEST(FolderHandleTest, ListsEveryNameAndKeepsTheHandleUsable)
{
    TempDir dir;
    dir.WriteFile("list/file", "x");
    dir.WriteFile("list/.hidden", "x");
    dir.WriteFile("list/sub/inner", "x");
    MakeLink("sub", dir / "list/link");
    MakeFifo(dir / "list/fifo");
    const UniqueFd folder = OpenForTest(dir / "list");

    const auto sorted = [](std::vector<DirEntry> entries) {
        std::vector<std::pair<std::string, EntryKind>> seen;
        for (const DirEntry& e : entries)
            seen.emplace_back(e.name, e.kind);
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const std::vector<std::pair<std::string, EntryKind>> expected = {
        {".hidden", EntryKind::RegularFile}, {"fifo", EntryKind::Other}, {"file", EntryKind::RegularFile},
        {"link", EntryKind::Symlink},        {"sub", EntryKind::Directory},
    };
    // Listing twice through the same handle checks that the second listing starts again from the
    // first entry instead of returning nothing.
    for (int round = 0; round < 2; ++round) {  // a second listing starts over
        const auto entries = ListFolder(folder.Get(), nullptr);
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(sorted(*entries), expected) << "round " << round;
    }
    // The handle is still open after the listings, so ListFolder leaves it for the caller.
    EXPECT_EQ(::faccessat(folder.Get(), "file", F_OK, AT_SYMLINK_NOFOLLOW), 0) << "the handle was closed";

    int error = 0;
    // An invalid handle gives nullopt and EBADF through the error pointer.
    EXPECT_FALSE(ListFolder(-1, &error).has_value());
    EXPECT_EQ(error, EBADF);
    // OpenFolderPath's handle can serve lookups as above but cannot be listed.
    const UniqueFd pathOnly = OpenFolderPath(dir / "list", nullptr);
    EXPECT_FALSE(ListFolder(pathOnly.Get(), &error).has_value()) << "a path handle cannot be read";
}

TEST(FolderHandleTest, DeletesAndRemovesNamesNotWhatLinksPointTo)
{
    TempDir dir;
    dir.WriteFile("target", "T");
    dir.WriteFile("full/x", "X");
    dir.MakeDir("empty");
    MakeLink("target", dir / "file-link");
    MakeLink("empty", dir / "folder-link");
    const UniqueFd folder = OpenForTest(dir.Path());

    // Each call returns the errno of its failure or 0; as in the path form, links are removed as
    // names and folders are never deleted as files.
    EXPECT_EQ(DeleteAt(folder.Get(), "file-link"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T");
    // A link to a folder is not a folder for RemoveDirAt.
    EXPECT_EQ(RemoveDirAt(folder.Get(), "folder-link"), ENOTDIR);
    EXPECT_EQ(DeleteAt(folder.Get(), "folder-link"), 0);
    EXPECT_TRUE(DirectoryExists(dir / "empty"));
    EXPECT_EQ(DeleteAt(folder.Get(), "empty"), EISDIR);
    EXPECT_EQ(RemoveDirAt(folder.Get(), "full"), ENOTEMPTY);
    EXPECT_EQ(RemoveDirAt(folder.Get(), "target"), ENOTDIR);
    EXPECT_EQ(DeleteAt(folder.Get(), "missing"), ENOENT);
    EXPECT_EQ(DeleteAt(folder.Get(), ""), ENOENT);
    EXPECT_EQ(RemoveDirAt(folder.Get(), ""), ENOENT);
    EXPECT_EQ(RemoveDirAt(folder.Get(), "empty"), 0);
    // Unlike the path test, target stays, so it appears in the expected tree.
    EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"full", "folder"}, {"full/x", "file X"}, {"target", "file T"}}));
}

TEST(FolderHandleTest, ClearReadOnlyAtGivesBackWhatRemovalNeedsAndLeavesLinkTargetsAlone)
{
    TempDir dir;
    const std::string file = dir.WriteFile("file", "x");
    const std::string folder = dir.MakeDir("folder");
    const std::string outside = dir.WriteFile("outside", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    ASSERT_EQ(::chmod(outside.c_str(), 0444), 0);
    MakeLink(outside, dir / "link");
    const UniqueFd top = OpenForTest(dir.Path());

    // Same rule as ClearReadOnly: 0400 becomes 0600 and the folder's 0500 becomes 0700.
    ClearReadOnlyAt(top.Get(), "file");
    EntryInfo known;
    ASSERT_EQ(InspectAt(top.Get(), "folder", known), 0);
    // The folder is passed together with what InspectAt already found about it.
    ClearReadOnlyAt(top.Get(), "folder", &known);
    // The link gets no change passed through to outside, and a missing name is ignored.
    ClearReadOnlyAt(top.Get(), "link");
    ClearReadOnlyAt(top.Get(), "missing");

    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(outside), 0444u);
}

TEST(InspectAtTest, TellsKindAndIdentityWithoutFollowingLinks)
{
    TempDir dir;
    dir.WriteFile("file", "x");
    dir.MakeDir("folder");
    MakeLink("folder", dir / "link");
    MakeFifo(dir / "fifo");
    // A second hard link to the same file, for the link count and SameFile checks below.
    ASSERT_EQ(::link((dir / "file").c_str(), (dir / "second-name").c_str()), 0);
    const UniqueFd top = OpenForTest(dir.Path());

    const std::pair<const char*, EntryKind> kinds[] = {{"file", EntryKind::RegularFile},
                                                       {"folder", EntryKind::Directory},
                                                       {"link", EntryKind::Symlink},
                                                       {"fifo", EntryKind::Other}};
    EntryInfo self;
    // The empty name inspects the top folder itself, used to decide whether each entry is on
    // another mount.
    ASSERT_EQ(InspectAt(top.Get(), "", self), 0);
    for (const auto& [name, kind] : kinds) {
        EntryInfo info;
        ASSERT_EQ(InspectAt(top.Get(), name, info), 0) << name;
        struct stat st {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(info.kind, kind) << name;
        // Identity is device and inode of the name itself, as lstat reports them, so the link
        // shows its own inode and not the folder's.
        EXPECT_EQ(info.id, (FileId{st.st_dev, st.st_ino})) << name;
        EXPECT_EQ(info.mode, st.st_mode) << name;
        EXPECT_FALSE(info.mountRoot) << name;
        EXPECT_FALSE(IsOtherMount(self, info)) << name;
    }
    EntryInfo file;
    EntryInfo second;
    ASSERT_EQ(InspectAt(top.Get(), "file", file), 0);
    ASSERT_EQ(InspectAt(top.Get(), "second-name", second), 0);
    // Both names lead to one inode, so its link count is 2.
    EXPECT_EQ(file.links, 2u);
    EXPECT_TRUE(SameFile(file, second));
    EntryInfo missing;
    // A missing name returns ENOENT.
    EXPECT_EQ(InspectAt(top.Get(), "missing", missing), ENOENT);
}

// A bind mount of a folder of the same file system has the device of its
// surroundings: only its mount tells it apart.
TEST(InspectAtTest, TellsABindMountOfTheSameFileSystem)
{
    TempDir dir;
    TempDir outside;
    outside.WriteFile("kept", "x");
    const std::string target = dir.MakeDir("mnt");
    // Skipped after the folder is made, since mounting needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    if (::mount(outside.Path().c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount(2) is refused here: " << std::strerror(errno);
    const UniqueFd top = OpenForTest(dir.Path());
    EntryInfo self;
    EntryInfo mounted;
    // Both inspections happen before the unmount, and the results are checked only afterwards, so
    // a failed assertion cannot leave the bind mount behind.
    const int selfError = InspectAt(top.Get(), "", self);
    const int mountedError = InspectAt(top.Get(), "mnt", mounted);
    ::umount2(target.c_str(), MNT_DETACH);

    ASSERT_EQ(selfError, 0);
    ASSERT_EQ(mountedError, 0);
    // The bind mount shares the device number of its surroundings, so only mountRoot and the mount
    // identity tell it apart.
    EXPECT_EQ(mounted.id.device, self.id.device) << "the same file system";
    EXPECT_TRUE(mounted.mountRoot);
    EXPECT_TRUE(IsOtherMount(self, mounted));
}

TEST(InspectAtTest, SameFileAndOtherMountCompareWhatTheKernelTold)
{
    // Builds an EntryInfo with only the fields the two comparisons read; mount 0 stands for a
    // mount identity the kernel did not give.
    const auto entry = [](EntryKind kind, dev_t device, ino_t inode, std::uint64_t mount, bool root) {
        EntryInfo info;
        info.kind = kind;
        info.id = {device, inode};
        info.mountId = mount;
        info.mountRoot = root;
        return info;
    };
    // The folder the entries are compared with: device 1, inode 10, mount 5, not itself a mount
    // root.
    const EntryInfo folder = entry(EntryKind::Directory, 1, 10, 5, false);
    struct Case {
        const char* name;
        EntryInfo entry;
        bool otherMount;
    };
    // Root of a mount, or a different known mount, means another mount; with the mount known and
    // equal, a different device does not. With the mount unknown, only a folder on a different
    // device counts.
    const Case cases[] = {
        {"same mount", entry(EntryKind::Directory, 1, 11, 5, false), false},
        {"mount root", entry(EntryKind::Directory, 1, 11, 5, true), true},
        {"other mount, same device (bind mount)", entry(EntryKind::Directory, 1, 11, 6, false), true},
        {"same mount, other device (a subvolume)", entry(EntryKind::Directory, 2, 11, 5, false), false},
        {"mount unknown, other device", entry(EntryKind::Directory, 2, 11, 0, false), true},
        {"mount unknown, file on another device (an overlay)", entry(EntryKind::RegularFile, 2, 11, 0, false), false},
        {"mount unknown, same device", entry(EntryKind::Directory, 1, 11, 0, false), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOtherMount(folder, c.entry), c.otherMount) << c.name;

    EntryInfo a = entry(EntryKind::Directory, 1, 10, 5, false);
    EntryInfo b = a;
    // SameFile compares device and inode; creation times join in only when both sides know them,
    // so 100 against 200 tells a reused inode number apart.
    EXPECT_TRUE(SameFile(a, b));
    a.hasBirth = b.hasBirth = true;
    a.birthSeconds = 100;
    b.birthSeconds = 200;
    EXPECT_FALSE(SameFile(a, b)) << "an inode number given to a new folder";
    b.hasBirth = false;
    EXPECT_TRUE(SameFile(a, b)) << "creation times are compared only when both are known";
    // A different inode is never the same file.
    b.id.inode = 11;
    EXPECT_FALSE(SameFile(a, b));
}

// ---------------------------------------------------------------- exclusive open

TEST(ExclusiveFileTest, OpensWritesInPlaceAndSyncs)
{
    // Offsets in WriteAt are absolute: "abc" at 3 gives "012abc6789", and a write of zero bytes
    // succeeds.
    TempDir dir;
    const std::string path = dir.WriteFile("data", "0123456789");
    ExclusiveFile file;
    ASSERT_EQ(file.Open(path), ExclusiveFile::Result::Ok);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 10u);
    EXPECT_TRUE(file.WriteAt(3, "abc", 3));
    EXPECT_TRUE(file.WriteAt(0, "", 0));
    EXPECT_TRUE(file.Sync());
    file.Close();
    // Closing twice is harmless; after Close writes and Sync fail.
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileBytes(path), "012abc6789");
    EXPECT_FALSE(file.WriteAt(0, "z", 1));
    EXPECT_FALSE(file.Sync());

    // Opening again after Close works: nothing of the first open lingers.
    ASSERT_EQ(file.Open(path), ExclusiveFile::Result::Ok);
    // Moving leaves the source closed and hands its descriptor on; the final bytes "A12abc678Z"
    // show the writes of both moved-to objects landed in the file.
    ExclusiveFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.Size(), 10u);
    EXPECT_TRUE(moved.WriteAt(9, "Z", 1));
    ExclusiveFile assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(assigned.WriteAt(0, "A", 1));
    assigned.Close();
    EXPECT_EQ(ReadFileBytes(path), "A12abc678Z");
}

TEST(ExclusiveFileTest, SizeAndOffsetsBeyondFourGigabytes)
{
    TempDir dir;
    const std::string path = dir.WriteFile("sparse", "");
    // 5 GiB is 5368709120 bytes, so offsets above 4 GiB need 64 bits; truncate makes the file
    // sparse, so its holes read as zero.
    const std::uint64_t size = 5ull << 30;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);

    ExclusiveFile file;
    ASSERT_EQ(file.Open(path), ExclusiveFile::Result::Ok);
    EXPECT_EQ(file.Size(), size);
    // The last four bytes start at 5368709116.
    ASSERT_TRUE(file.WriteAt(size - 4, "tail", 4));
    file.Close();

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char tail[4] = {};
    EXPECT_EQ(::pread(fd, tail, 4, static_cast<off_t>(size - 4)), 4);
    char low = 1;
    // Cut to 32 bits, 5368709116 becomes 1073741820; that byte has to still be 0 from the sparse
    // hole, showing the write did not wrap there.
    EXPECT_EQ(::pread(fd, &low, 1, static_cast<off_t>((size - 4) & 0xFFFFFFFFu)), 1);
    ::close(fd);
    EXPECT_EQ(std::string(tail, 4), "tail");
    EXPECT_EQ(low, 0) << "the write landed at the offset cut to 32 bits";
}

TEST(ExclusiveFileTest, RefusesWhatIsNotAnExistingRegularFile)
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
        ExclusiveFile::Result expected;
    };
    // Missing covers a missing name, a missing folder on the path and a name below a file; every
    // link, a dangling one included, and every non-regular file give NotRegular.
    const Case cases[] = {
        {"missing", ExclusiveFile::Result::Missing},
        {"missing-folder/file", ExclusiveFile::Result::Missing},
        {"target/below", ExclusiveFile::Result::Missing},
        {"folder", ExclusiveFile::Result::NotRegular},
        {"link", ExclusiveFile::Result::NotRegular},
        {"folder-link", ExclusiveFile::Result::NotRegular},
        {"dangling", ExclusiveFile::Result::NotRegular},
        // Opening a FIFO read-write would succeed and could stall a writer
        // elsewhere; it must be refused before any open.
        {"fifo", ExclusiveFile::Result::NotRegular},
        {"fifo-link", ExclusiveFile::Result::NotRegular},
    };
    // Each iteration has its own ExclusiveFile, so a descriptor left open by a refused case would
    // outlive it only if Open had leaked one.
    for (const Case& c : cases) {
        ExclusiveFile file;
        EXPECT_EQ(file.Open(dir / c.name), c.expected) << c.name;
        EXPECT_FALSE(file.IsOpen()) << c.name;
    }
    ExclusiveFile empty;
    // The empty path counts as missing.
    EXPECT_EQ(empty.Open(""), ExclusiveFile::Result::Missing);

    // Nothing was opened through the links: the target is as it was and no
    // descriptor of it is left behind (one would make its lease fail).
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T");
    // Opens only if no descriptor of target is held in this process from the refused link cases.
    ExclusiveFile target;
    EXPECT_EQ(target.Open(dir / "target"), ExclusiveFile::Result::Ok);
}

TEST(ExclusiveFileTest, OpensByNameInsideAFolderHandleAndTellsWhichFile)
{
    TempDir dir;
    const std::string path = dir.WriteFile("data", "0123");
    MakeLink("data", dir / "link");
    const UniqueFd folder = OpenForTest(dir.Path());

    ExclusiveFile file;
    // Opens by a single name inside the folder handle instead of by path.
    ASSERT_EQ(file.Open(folder.Get(), "data"), ExclusiveFile::Result::Ok);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Id reports the opened file's device and inode, matching what lstat sees for the name.
    EXPECT_EQ(file.Id(), (FileId{st.st_dev, st.st_ino}));
    EXPECT_EQ(file.Size(), 4u);
    // Error is 0 after a successful open and holds the errno of the last failure: ENOENT for a
    // missing name, EBADF for an invalid handle.
    EXPECT_EQ(file.Error(), 0);
    file.Close();

    // A link inside the handle is not followed either.
    EXPECT_EQ(file.Open(folder.Get(), "link"), ExclusiveFile::Result::NotRegular);
    EXPECT_EQ(file.Open(folder.Get(), "missing"), ExclusiveFile::Result::Missing);
    EXPECT_EQ(file.Error(), ENOENT);
    EXPECT_EQ(file.Open(folder.Get(), ""), ExclusiveFile::Result::Missing);
    // An invalid handle gives Failed rather than Missing.
    EXPECT_EQ(file.Open(-1, "data"), ExclusiveFile::Result::Failed);
    EXPECT_EQ(file.Error(), EBADF);
}

TEST(ExclusiveFileTest, RefusesAFileThatAnotherProcessHasOpen)
{
    struct Case {
        const char* name;
        int flags;
        bool lease;
    };
    // Another process holding the file in any way, for reading, for writing or under its own write
    // lease, makes Open report InUse.
    const Case cases[] = {
        {"open for reading", O_RDONLY, false},
        {"open for writing", O_WRONLY, false},
        {"held under a write lease", O_RDWR, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.WriteFile("held", "data");
        // The child opens the file itself so the descriptor belongs to another process, then
        // reports 'r' and waits to be released.
        Child holder([&](int in, int out) {
            if (c.lease) {
                // The holder gets the break signal when we try; it must live on.
                struct sigaction ignore {};
                // SIGIO's default action ends the process; ignored, it lets the holder live on
                // when the lease breaks.
                ignore.sa_handler = SIG_IGN;
                ::sigaction(SIGIO, &ignore, nullptr);
            }
            const int fd = ::open(path.c_str(), c.flags);
            // A write lease is granted only while no other descriptor of the file is open, so the
            // case exits with 1 if the test still held one.
            if (fd < 0 || (c.lease && ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0))
                return 1;
            ::write(out, "r", 1);
            return WaitForRelease(in);
        });
        // Waits until the holder has the file open, so the refused Open cannot race its open.
        ASSERT_EQ(holder.Receive(), 'r') << c.name;

        ExclusiveFile file;
        // A refused open leaves the object closed.
        EXPECT_EQ(file.Open(path), ExclusiveFile::Result::InUse) << c.name;
        EXPECT_FALSE(file.IsOpen()) << c.name;

        // ExitCode reaps the holder after releasing it, so its descriptor is gone before the same
        // file is opened again.
        holder.Release();
        EXPECT_EQ(holder.ExitCode(), 0) << c.name;
        // Once the other process is gone the same file opens.
        EXPECT_EQ(file.Open(path), ExclusiveFile::Result::Ok) << c.name;
        file.Close();
        // InUse wrote nothing, and the later successful open wrote nothing either, so the content
        // is still the original "data".
        EXPECT_EQ(ReadFileBytes(path), "data") << c.name;
    }
}

TEST(ExclusiveFileTest, RefusesARunningProgram)
{
    TempDir dir;
    const std::string program = dir / "sleeper";
    // A private copy is run so that no other test or process holds the file being opened.
    ASSERT_EQ(std::system(("cp /bin/sleep '" + program + "'").c_str()), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    char arg0[] = "sleeper";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    // posix_spawn returns only after the exec, so the program is running.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        GTEST_SKIP() << "cannot run programs from " << dir.Path();

    ExclusiveFile file;
    // A file being run as a program cannot be opened for writing, so Open reports InUse.
    EXPECT_EQ(file.Open(program), ExclusiveFile::Result::InUse);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // After the program is killed and reaped, the same file opens.
    EXPECT_EQ(file.Open(program), ExclusiveFile::Result::Ok);
}

TEST(ExclusiveFileTest, AnotherProcessOpeningTheHeldFileWaitsAndNeitherSideDies)
{
    TempDir dir;
    const std::string path = dir.WriteFile("held", "old!");
    ExclusiveFile file;
    // Held under a lease from here until Close below.
    ASSERT_EQ(file.Open(path), ExclusiveFile::Result::Ok);

    // A non-blocking open elsewhere is turned away while we hold the file.
    // It also sends us the break signal, which must not end this process.
    Child prober([&](int, int out) {
        // O_NONBLOCK makes an open that would have to break a lease fail with EWOULDBLOCK instead
        // of waiting; 'w' reports that, 'o' an open that went through.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ::write(out, fd < 0 && errno == EWOULDBLOCK ? "w" : "o", 1);
        return 0;
    });
    // The prober is reaped before the next child starts, so only one opener is waiting on the
    // lease.
    ASSERT_EQ(prober.Receive(), 'w') << "the file was not held under a lease";
    EXPECT_EQ(prober.ExitCode(), 0);

    // A blocking open waits until we let go, then sees what we wrote.
    Child opener([&](int, int out) {
        // A blocking open waits until the lease is given up; the child then reports 'd' and checks
        // it read the new bytes.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return 1;
        char seen[5] = {};
        if (::read(fd, seen, 4) != 4)
            return 2;
        ::write(out, "d", 1);
        return (seen[0] == 'n' && seen[1] == 'e' && seen[2] == 'w' && seen[3] == '!') ? 0 : 3;
    });
    // The kernel lists the waiting opener in the lock table, which proves it is blocked before the
    // checks go on.
    ASSERT_TRUE(WaitUntilBlockedOnLease(opener.Pid()));
    // A report, or an exit, this early would mean the open got through while the lease was held.
    EXPECT_FALSE(opener.HasReported()) << "the other process opened the file while we held it";

    EXPECT_TRUE(file.WriteAt(0, "new!", 4));
    EXPECT_TRUE(file.Sync());
    // Close gives up the lease, which lets the waiting open finish; Sync before it makes sure
    // "new!" is in the file.
    file.Close();

    EXPECT_EQ(opener.Receive(), 'd');
    EXPECT_EQ(opener.ExitCode(), 0);

    struct sigaction current {};
    // The lease break signal must have a handler or be ignored, since its default action would
    // have ended this process when the others opened the file.
    ASSERT_EQ(::sigaction(detail::LeaseBreakSignal(), nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL);
}

// ---------------------------------------------------------------- whole files

// The file-size limit makes a write fail part way, and binds root too.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, so the saved limits can be restored later. SIGXFSZ is
    // ignored because its default action ends the process; ignored, a write past the limit fails
    // with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the old limits and handler, in the reverse order of setting them.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class Umask {
public:
    // umask returns the earlier mask, which the destructor puts back.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

struct FailedWriteCase {
    const char* name;
    // Builds the starting tree and returns the path to write; the path may name a folder or lie
    // below a file.
    std::function<std::string(const TempDir&)> prepare;  // returns the path to write
    AtomicWriteOptions options;
    // A limit in bytes for the write; 0 sets none.
    rlim_t sizeLimit;  // 0: none
    AtomicWriteStep step;
    int error;
};

TEST(WriteFileAtomicallyTest, AFailureNamesItsStepAndLeavesTheTreeAsItWas)
{
    AtomicWriteOptions makeFolders;
    makeFolders.createFolders = true;
    // Each case gives the step that has to fail and its errno: a rename over a folder that has
    // content, a missing folder when none may be made, a file in the way of a folder to make, and
    // a limit of 8 bytes on a 64-byte write.
    const std::vector<FailedWriteCase> cases = {
        {"rename over a folder that holds a file",
         [](const TempDir& dir) {
             dir.WriteFile("busy/inside", "kept");
             return dir / "busy";
         },
         {}, 0, AtomicWriteStep::Rename, EISDIR},
        {"folder missing and not to be made",
         [](const TempDir& dir) { return dir / "missing/file"; }, {}, 0, AtomicWriteStep::CreateTemporary, ENOENT},
        {"a file where a folder must be made",
         [](const TempDir& dir) {
             dir.WriteFile("plain", "kept");
             return dir / "plain/sub/file";
         },
         makeFolders, 0, AtomicWriteStep::CreateFolders, ENOTDIR},
        {"the file system takes only part of the bytes",
         [](const TempDir& dir) { return dir.WriteFile("old", "old one\nold two\n"); }, {}, 8,
         AtomicWriteStep::Write, EFBIG},
    };
    for (const FailedWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.prepare(dir);
        const Snapshot before = SnapshotOf(dir);
        AtomicWriteResult result;
        {
            // The limit is lifted at the end of the block, before the snapshot and before the next
            // case's writes.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit != 0)
                limit.emplace(c.sizeLimit);
            result = WriteFileAtomically(path, std::string(64, 'x'), c.options);
        }
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_EQ(result.error, c.error);
        // The whole tree must match the one from before, so neither a temporary file nor a
        // half-written file may remain.
        EXPECT_EQ(SnapshotOf(dir), before) << "no temporary file is left and the old content is whole";
    }
}

struct ModeCase {
    const char* name;
    std::optional<mode_t> oldMode;  // unset: no file there yet
    AtomicWriteOptions options;
    mode_t expected;
};

TEST(WriteFileAtomicallyTest, TheNewFileGetsTheModeAskedForKeptOrLeftToTheUmask)
{
    // With umask 022 a plain new file gets 0644.
    const Umask umask(022);
    AtomicWriteOptions keep;
    keep.keepExistingMode = true;
    AtomicWriteOptions script;
    script.mode = 0755;
    AtomicWriteOptions privateFile;
    privateFile.mode = 0600;
    privateFile.keepExistingMode = true;  // an exact mode wins
    // The old file's mode counts only with keepExistingMode; an exact mode wins over both keeping
    // and the umask, so 0600 replaces 0644.
    const std::vector<ModeCase> cases = {
        {"new file, umask", std::nullopt, {}, 0644},
        {"old file's mode not asked for", 0600, {}, 0644},
        {"old file's mode kept", 0640, keep, 0640},
        {"nothing to keep", std::nullopt, keep, 0644},
        {"exact mode, umask ignored", 0600, script, 0755},
        {"exact mode over an old one", 0644, privateFile, 0600},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "file";
        if (c.oldMode) {
            dir.WriteFile("file", "old");
            ASSERT_EQ(::chmod(path.c_str(), *c.oldMode), 0);
        }
        EXPECT_TRUE(WriteFileAtomically(path, "new", c.options).Ok());
        EXPECT_EQ(ModeOf(path), c.expected);
        // The only name left is the file with its new content, so no temporary file stayed beside
        // it.
        EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"file", "file new"}}));
    }
}

TEST(WriteFileAtomicallyTest, ALinkIsReplacedUnlessWrittenThroughToTheFileItNames)
{
    AtomicWriteOptions through;
    through.throughLink = true;
    struct Case {
        const char* name;
        bool dangling;
        AtomicWriteOptions options;
        Snapshot expected;
    };
    // By default the link is replaced by a regular file and its target keeps "old"; with
    // throughLink the target is written and the link stays. A dangling link is replaced even with
    // throughLink, and no target is made.
    const std::vector<Case> cases = {
        {"link replaced", false, {}, {{"list", "file new"}, {"target", "file old"}}},
        {"written through", false, through, {{"list", "link to target"}, {"target", "file new"}}},
        {"dangling link replaced", true, through, {{"list", "file new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.dangling)
            dir.WriteFile("target", "old");
        MakeLink("target", dir / "list");
        EXPECT_TRUE(WriteFileAtomically(dir / "list", "new", c.options).Ok());
        EXPECT_EQ(SnapshotOf(dir), c.expected);
    }
}

TEST(WriteFileAtomicallyTest, MakesMissingFoldersPrivate)
{
    TempDir dir;
    AtomicWriteOptions options;
    options.createFolders = true;
    const std::string path = dir / "one/two/file";
    // createFolders makes every missing folder on the path, each with mode 0700, even with a wider
    // umask.
    const AtomicWriteResult result = WriteFileAtomically(path, "bytes", options);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"one", "folder"}, {"one/two", "folder"}, {"one/two/file", "file bytes"}}));
    EXPECT_EQ(ModeOf(dir / "one"), 0700u);
    EXPECT_EQ(ModeOf(dir / "one/two"), 0700u);
}

TEST(ReadWholeFileTest, ReadsEveryByteOrTellsWhy)
{
    TempDir dir;
    std::string big;
    // 30000 lines of "line N", a NUL and CRLF come to 378890 bytes, so the whole file cannot
    // arrive in one small read; the NUL bytes check that the content is not cut like a C string.
    for (int i = 0; i < 30000; ++i)
        big += "line " + std::to_string(i) + std::string(1, '\0') + "\r\n";
    dir.WriteFile("big", big);
    MakeLink("big", dir / "link");
    dir.MakeDir("folder");
    MakeFifo(dir / "pipe");

    struct Case {
        const char* name;
        ReadableKinds kinds;
        std::optional<std::string> content;
        int error;
    };
    // Any reads whatever opens; RegularOnly follows a link to a regular file but refuses other
    // kinds. A folder gives EISDIR in both modes, and a FIFO gives EINVAL under RegularOnly.
    const std::vector<Case> cases = {
        {"big", ReadableKinds::Any, big, 0},
        {"big", ReadableKinds::RegularOnly, big, 0},
        {"link", ReadableKinds::RegularOnly, big, 0},
        {"missing", ReadableKinds::Any, std::nullopt, ENOENT},
        {"missing", ReadableKinds::RegularOnly, std::nullopt, ENOENT},
        {"folder", ReadableKinds::Any, std::nullopt, EISDIR},
        {"folder", ReadableKinds::RegularOnly, std::nullopt, EISDIR},
        // Nobody writes to the pipe: an open that waited would never return.
        {"pipe", ReadableKinds::RegularOnly, std::nullopt, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.kinds == ReadableKinds::Any ? " (any)" : " (regular only)"));
        int error = 0;
        const std::optional<std::string> content = ReadWholeFile(dir / c.name, &error, c.kinds);
        ASSERT_EQ(content.has_value(), c.content.has_value());
        if (content) {
            // Compared with == so a failure prints only the two sizes, not hundreds of kilobytes.
            EXPECT_TRUE(*content == *c.content) << "read " << content->size() << " of " << c.content->size();
        }
        EXPECT_EQ(error, c.error);
        // A null error pointer is accepted, and the result is the same as with one.
        EXPECT_EQ(ReadWholeFile(dir / c.name, nullptr, c.kinds).has_value(), c.content.has_value());
    }
}

} // namespace
} // namespace vz::test
