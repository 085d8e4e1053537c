// SPDX-License-Identifier: GPL-3.0-or-later
// The real vzshred executable on real files in temporary folders.

#include "platform/FolderHandles.h"
#include "support/ScratchMount.h"
#include "support/LoopMount.h"
#include "support/FileRecords.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vz::test {
namespace {

// Text the shredder has never written: every byte below 0x80.
std::string Original(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Slurp(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// vzshred as a child process with its own settings store, its output in
// temporary files. Start, then Finish; Run does both.
class Vzshred {
public:
    Vzshred(const std::string& storeFile, std::vector<std::string> args) : storeFile_(storeFile), args_(std::move(args)) {}
    ~Vzshred()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Standard error goes to this descriptor (a terminal, say) instead of
    // being collected.
    void SetStderr(int fd) { stderrFd_ = fd; }
    // Started in this folder instead of the test's own.
    void SetWorkingFolder(const std::string& folder) { workingFolder_ = folder; }

    pid_t Start()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VEVIZARIVOZ_REGISTRY=", 21) != 0)
                env.emplace_back(*e);
        env.push_back("VEVIZARIVOZ_REGISTRY=" + storeFile_);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStrings = {VZSHRED_EXECUTABLE};
        argStrings.insert(argStrings.end(), args_.begin(), args_.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        out_ = ::memfd_create("vzshred-out", MFD_CLOEXEC);
        err_ = ::memfd_create("vzshred-err", MFD_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out_, STDOUT_FILENO);
            ::dup2(stderrFd_ >= 0 ? stderrFd_ : err_, STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            if (!workingFolder_.empty() && ::chdir(workingFolder_.c_str()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid_;
    }

    Outcome Finish()
    {
        Outcome outcome;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        outcome.out = Slurp(out_);
        outcome.err = Slurp(err_);
        ::close(out_);
        ::close(err_);
        return outcome;
    }

    Outcome Run()
    {
        Start();
        return Finish();
    }

private:
    std::string storeFile_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int stderrFd_ = -1;
    std::string workingFolder_;
};

// What happens to the names in one folder while a run goes on: inotify keeps
// the events until they are read, after the child has ended.
class FolderEvents {
public:
    explicit FolderEvents(const std::string& folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_CREATE), 0);
    }
    ~FolderEvents() { ::close(fd_); }

    // "moved-from NAME", "moved-to NAME", "deleted NAME", "created NAME".
    std::vector<std::string> Read()
    {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                const std::string name = event->len ? event->name : "";
                if (event->mask & IN_MOVED_FROM)
                    events.push_back("moved-from " + name);
                if (event->mask & IN_MOVED_TO)
                    events.push_back("moved-to " + name);
                if (event->mask & IN_DELETE)
                    events.push_back("deleted " + name);
                if (event->mask & IN_CREATE)
                    events.push_back("created " + name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    int fd_ = -1;
};

const std::string kUsageHint = "Try 'vzshred --help' for more information.\n";
constexpr std::size_t kLength = 3000;

// One case of the table: what is laid out, the arguments (with DIR for the
// case's folder), what vzshred must answer, and what must be left.
struct Case {
    const char* name;
    std::function<void(const TempDir& dir)> layout;
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // exact, with DIR for the folder
    // Events in the case's folder, in order (empty: not checked).
    std::vector<std::string> events;
    std::function<void(const TempDir& dir)> check;
    std::string store = {};  // text of the settings store; empty: no store file
    std::string out = {};    // standard output, exact, with DIR for the folder
};

void Print(const Case& c, std::ostream* os) { *os << c.name; }

std::string Replaced(std::string text, const std::string& dir)
{
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir);
    return text;
}

// A file "f" of kLength bytes, held by this process through a path-only
// handle from before the run. Such a handle is no opener (the engine's lease
// is granted) and no other name (the file is shredded as any), yet it keeps
// the file to be read once the run has removed its name: the engine
// overwrites in place, so the file ends with the last pass's bytes.
UniqueFd heldFile;

void FileHeldByHandle(const TempDir& dir)
{
    dir.WriteFile("f", Original(kLength));
    heldFile.Reset(::open((dir / "f").c_str(), O_PATH | O_CLOEXEC));
    ASSERT_TRUE(heldFile.IsOpen());
}

std::string HeldBytes()
{
    return ReadFileBytes("/proc/self/fd/" + std::to_string(heldFile.Get()));
}

std::function<void(const TempDir&)> HeldFileHoldsPass(int pass)
{
    return [pass](const TempDir& dir) {
        EXPECT_FALSE(Exists(dir / "f"));
        EXPECT_FALSE(Exists(dir / "########"));
        const std::string bytes = HeldBytes();
        ASSERT_EQ(bytes.size(), kLength);
        EXPECT_TRUE(bytes == OverwriteSequence(static_cast<std::size_t>(pass - 1) * kLength, kLength))
            << "the file does not hold the bytes of pass " << pass;
    };
}

const std::vector<std::string> kCoverRenameEvents = {"moved-from f", "moved-to ########", "deleted ########"};

std::string StoreWithWipetimes(const std::string& data)
{
    return "WINE REGISTRY Version 2\n\n[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\n\"Wipetimes\"=" +
           data + "\n";
}

const std::string kZeroPassesWarning =
    "vzshred: warning: with 0 passes the files are only renamed and deleted; their content can be recovered\n";

// A settings store as large as no store is, without taking the disk space.
void HugeStore(const TempDir& dir)
{
    FileHeldByHandle(dir);
    const std::string store = dir.WriteFile("store.reg", "");
    ASSERT_EQ(::truncate(store.c_str(), off_t{8} << 30), 0);
}

const Case kCases[] = {
    {"TwoPassesLeaveTheSequenceAndTheCoverName", FileHeldByHandle, {"-n", "2", "DIR/f"}, 0, "",
     kCoverRenameEvents, HeldFileHoldsPass(2)},
    {"ZeroPassesRenameAndDeleteOnly", FileHeldByHandle, {"--passes=0", "DIR/f"}, 0, kZeroPassesWarning,
     kCoverRenameEvents,
     [](const TempDir& dir) {
         EXPECT_FALSE(Exists(dir / "f"));
         EXPECT_EQ(HeldBytes(), Original(kLength));
     }},
    {"ZeroPassesWithQuietWarnNothing", FileHeldByHandle, {"-qn0", "DIR/f"}, 0, "", kCoverRenameEvents,
     [](const TempDir&) { EXPECT_EQ(HeldBytes(), Original(kLength)); }},
    {"MissingPathFailsAndTheOthersAreDone",
     [](const TempDir& dir) {
         dir.WriteFile("a", "a");
         dir.WriteFile("b", "b");
     },
     {"-n1", "DIR/a", "DIR/missing", "DIR/b"}, 1, "vzshred: DIR/missing: No such file or directory\n", {},
     [](const TempDir& dir) {
         EXPECT_FALSE(Exists(dir / "a"));
         EXPECT_FALSE(Exists(dir / "b"));
     }},
    {"FolderWithoutRecursiveIsLeftAlone",
     [](const TempDir& dir) {
         dir.WriteFile("d/f", "kept");
         dir.WriteFile("g", "g");
     },
     {"DIR/d", "DIR/g"}, 1, "vzshred: DIR/d: is a folder; -r shreds folders\n", {"moved-from g", "moved-to ########", "deleted ########"},
     [](const TempDir& dir) {
         EXPECT_EQ(ReadFileBytes(dir / "d/f"), "kept");
         EXPECT_FALSE(Exists(dir / "g"));
     }},
    {"FolderWithRecursiveIsGoneButNotWhatItsLinksPointTo",
     [](const TempDir& dir) {
         dir.WriteFile("d/f", "f");
         dir.WriteFile("d/sub/.hidden", "h");
         dir.WriteFile("outside/file", "outside");
         ASSERT_EQ(::symlink((dir / "outside/file").c_str(), (dir / "d/to-file").c_str()), 0);
         ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "d/sub/to-folder").c_str()), 0);
     },
     {"-r", "-n", "1", "DIR/d"}, 0, "", {"moved-from d", "moved-to ########", "deleted ########"},
     [](const TempDir& dir) {
         EXPECT_FALSE(Exists(dir / "d"));
         EXPECT_EQ(ReadFileBytes(dir / "outside/file"), "outside");
     }},
    {"LinkGivenAsPathIsRemovedAndItsTargetKept",
     [](const TempDir& dir) {
         dir.WriteFile("target", "target");
         ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "f").c_str()), 0);
     },
     {"DIR/f"}, 0, "", kCoverRenameEvents,
     [](const TempDir& dir) {
         EXPECT_FALSE(Exists(dir / "f"));
         EXPECT_EQ(ReadFileBytes(dir / "target"), "target");
     }},
    {"PassesAboveHundredAreAUsageError", FileHeldByHandle, {"--passes", "101", "DIR/f"}, 2,
     "vzshred: invalid number of passes '101': give a number from 0 to 100\n" + kUsageHint, {},
     [](const TempDir& dir) { EXPECT_EQ(ReadFileBytes(dir / "f"), Original(kLength)); }},
    {"UnknownOptionAfterAPathIsAUsageError", FileHeldByHandle, {"DIR/f", "--frobnicate"}, 2,
     "vzshred: unknown option '--frobnicate'\n" + kUsageHint, {},
     [](const TempDir& dir) { EXPECT_EQ(ReadFileBytes(dir / "f"), Original(kLength)); }},
    {"UnknownShortOptionIsAUsageError", FileHeldByHandle, {"-rx", "DIR/f"}, 2,
     "vzshred: unknown option '-x'\n" + kUsageHint, {},
     [](const TempDir& dir) { EXPECT_EQ(ReadFileBytes(dir / "f"), Original(kLength)); }},
    // shred's users' habits: its option names, any unambiguous prefix.
    {"ShredSpellingsAreTaken", FileHeldByHandle, {"-fu", "--iter=2", "--remove", "--verb", "DIR/f"}, 0, "",
     kCoverRenameEvents, HeldFileHoldsPass(2), "", "vzshred: DIR/f: shredded\n"},
    {"ZeroIsRefusedWithWhy", FileHeldByHandle, {"-uvz", "DIR/f"}, 2,
     "vzshred: option '-z' is refused: every file is renamed and removed after its passes, so a last pass of zeros "
     "would hide nothing\n" + kUsageHint,
     {}, [](const TempDir& dir) { EXPECT_EQ(ReadFileBytes(dir / "f"), Original(kLength)); }},
    {"AmbiguousPrefixIsAUsageError", FileHeldByHandle, {"--ver", "DIR/f"}, 2,
     "vzshred: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + kUsageHint, {},
     [](const TempDir& dir) { EXPECT_EQ(ReadFileBytes(dir / "f"), Original(kLength)); }},
    {"NoPathIsAUsageError", [](const TempDir&) {}, {"-n", "3"}, 2, "vzshred: missing path\n" + kUsageHint, {},
     [](const TempDir&) {}},
    {"StoredWipetimesIsTheDefault", FileHeldByHandle, {"DIR/f"}, 0, "", kCoverRenameEvents, HeldFileHoldsPass(5),
     StoreWithWipetimes("dword:00000005")},
    {"PassesOptionBeatsTheStore", FileHeldByHandle, {"-n", "1", "DIR/f"}, 0, "", kCoverRenameEvents,
     HeldFileHoldsPass(1), StoreWithWipetimes("dword:00000005")},
    {"NoStoreMeansThreePasses", FileHeldByHandle, {"DIR/f"}, 0, "", kCoverRenameEvents, HeldFileHoldsPass(3)},
    {"UnparsableStoreMeansThreePasses", FileHeldByHandle, {"DIR/f"}, 0,
     "VeviZarivoz: settings store DIR/store.reg ", kCoverRenameEvents, HeldFileHoldsPass(3),
     "not a store\n"},
    // A stored 0 was the window's choice for one run; a script that names no
    // pass count is not to delete files unwiped because of it.
    {"StoredZeroMeansThreePasses", FileHeldByHandle, {"DIR/f"}, 0, "", kCoverRenameEvents, HeldFileHoldsPass(3),
     StoreWithWipetimes("dword:00000000")},
    {"HugeStoreMeansThreePasses", HugeStore, {"DIR/f"}, 0,
     "VeviZarivoz: settings store DIR/store.reg is larger than 16 MiB, far more than any settings take; it is left "
     "unchanged and its settings are not used\n",
     kCoverRenameEvents, HeldFileHoldsPass(3)},
    {"StoredWipetimesOutOfRangeMeansThreePasses", FileHeldByHandle, {"DIR/f"}, 0,
     "vzshred: the stored cover times (\"Wipetimes\") are 101, not 0 to 100; 3 passes are used\n", kCoverRenameEvents,
     HeldFileHoldsPass(3), StoreWithWipetimes("dword:00000065")},
    {"StoredWipetimesOfTheWrongKindMeansThreePasses", FileHeldByHandle, {"DIR/f"}, 0,
     "vzshred: the stored cover times cannot be read: Invalid data type for 'Wipetimes'; 3 passes are used\n",
     kCoverRenameEvents, HeldFileHoldsPass(3), StoreWithWipetimes("\"5\"")},
    {"VerboseNamesEachPathWhenGone",
     [](const TempDir& dir) {
         dir.WriteFile("a", "a");
         dir.WriteFile("d/b", "b");
     },
     {"-rv", "-n1", "DIR/a", "DIR/d"}, 0, "", {}, [](const TempDir& dir) { EXPECT_FALSE(Exists(dir / "a")); }, "",
     "vzshred: DIR/a: shredded\nvzshred: DIR/d: shredded\n"},
    // One problem stays one line, and no name acts on the terminal; a name
    // with blanks only is shown as it is.
    {"NamesWithControlCharactersAreQuoted",
     [](const TempDir& dir) {
         dir.WriteFile("tab\there", "t");
         dir.WriteFile("plain name", "p");
     },
     {"-v", "-n1", "DIR/tab\there", "DIR/line\nbreak", "DIR/\033[2Jpaint", "DIR/it's\r", "DIR/plain name"}, 1,
     "vzshred: 'DIR/line'$'\\n''break': No such file or directory\n"
     "vzshred: 'DIR/'$'\\033''[2Jpaint': No such file or directory\n"
     "vzshred: 'DIR/it'\\''s'$'\\r': No such file or directory\n",
     {},
     [](const TempDir& dir) {
         EXPECT_FALSE(Exists(dir / "tab\there"));
         EXPECT_FALSE(Exists(dir / "plain name"));
     },
     "", "vzshred: 'DIR/tab'$'\\t''here': shredded\nvzshred: DIR/plain name: shredded\n"},
    {"ReportOverALinkIsAUsageError",
     [](const TempDir& dir) {
         dir.WriteFile("f", "f");
         dir.WriteFile("target", "someone else's");
         ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "r").c_str()), 0);
     },
     {"--report=DIR/r", "DIR/f"}, 2,
     "vzshred: cannot write the run report to DIR/r: it is a symbolic link: a report is never written through or "
     "over one\n",
     {},
     [](const TempDir& dir) {
         EXPECT_EQ(ReadFileBytes(dir / "f"), "f");
         EXPECT_EQ(ReadFileBytes(dir / "target"), "someone else's");
     }},
    {"ReportThatCannotBeWrittenAtTheEndIsAFailure", [](const TempDir& dir) { dir.WriteFile("d/f", "f"); },
     {"-r", "-n1", "--report=DIR/d/run.jsonl", "DIR/d"}, 1,
     "vzshred: DIR/d/run.jsonl: the run report was not written: its folder does not exist\n", {},
     [](const TempDir& dir) { EXPECT_FALSE(Exists(dir / "d")); }},
    {"RequireInPlaceFailsAFileWithoutPasses", FileHeldByHandle, {"-n0", "--require-in-place", "DIR/f"}, 1,
     kZeroPassesWarning, kCoverRenameEvents, [](const TempDir& dir) { EXPECT_FALSE(Exists(dir / "f")); }},
    {"RequireInPlaceFailsANameWhoseFileHasOthers",
     [](const TempDir& dir) {
         dir.WriteFile("f", "kept by g");
         ASSERT_EQ(::link((dir / "f").c_str(), (dir / "g").c_str()), 0);
     },
     {"--require-in-place", "-n1", "DIR/f"}, 1,
     "vzshred: DIR/f: name removed, content kept by 1 other name\n", {},
     [](const TempDir& dir) {
         EXPECT_FALSE(Exists(dir / "f"));
         EXPECT_EQ(ReadFileBytes(dir / "g"), "kept by g");
     }},
    {"QuietSaysNothingButTheStatusTells",
     [](const TempDir& dir) { dir.WriteFile("d/f", "kept"); },
     {"-q", "DIR/missing", "DIR/d"}, 1, "", {},
     [](const TempDir& dir) { EXPECT_EQ(ReadFileBytes(dir / "d/f"), "kept"); }},
};

class VzshredTest : public ::testing::TestWithParam<Case> {};

TEST_P(VzshredTest, AnswersAndLeaves)
{
    const Case& c = GetParam();
    TempDir dir;
    c.layout(dir);
    const std::string store = dir / "store.reg";
    if (!c.store.empty())
        dir.WriteFile("store.reg", c.store);
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(Replaced(arg, dir.Path()));

    FolderEvents events(dir.Path());
    const Outcome outcome = Vzshred(store, args).Run();

    EXPECT_EQ(outcome.exitCode, c.exitCode);
    const std::string err = Replaced(c.err, dir.Path());
    if (!err.empty() && err.back() != '\n')
        EXPECT_EQ(outcome.err.substr(0, err.size()), err) << outcome.err;  // begins with
    else
        EXPECT_EQ(outcome.err, err);
    // What can be proven of a file depends on the file system the test folder
    // is on; the bracket of the -v line is checked on fed records.
    const std::string out = std::regex_replace(outcome.out, std::regex(R"(: shredded \([^\n]*\)\n)"), ": shredded\n");
    EXPECT_EQ(out, Replaced(c.out, dir.Path()));
    const std::vector<std::string> seen = events.Read();
    if (!c.events.empty())
        EXPECT_EQ(seen, c.events);
    if (c.exitCode == 2)
        EXPECT_EQ(seen, std::vector<std::string>{}) << "a usage error touched something";
    c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, VzshredTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --report: one object for every regular file handled (links and FIFOs are
// no such files), then the run's; for its owner only. With --no-verify no
// file is read back.
TEST(VzshredReport, HoldsEveryRegularFileAndTheRun)
{
    TempDir dir;
    dir.WriteFile("d/a", "aaaa");
    dir.WriteFile("d/sub/b", std::string(5000, 'b'));
    ASSERT_EQ(::symlink("a", (dir / "d/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "d/fifo").c_str(), 0600), 0);
    dir.WriteFile("f", "ff");
    const Outcome outcome =
        Vzshred(dir / "store.reg", {"-r", "-n2", "--no-verify", "--report", dir / "run.jsonl", dir / "d", dir / "f"})
            .Run();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;

    const std::vector<std::string> lines = Lines(ReadFileBytes(dir / "run.jsonl"));
    ASSERT_EQ(lines.size(), 4u);
    std::map<std::string, std::string> files;  // path: size, passes, outcome, readBack
    for (std::size_t i = 0; i < 3; ++i) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i])).object();
        files[object["path"].toString().toStdString()] =
            std::to_string(object["size"].toInteger()) + " " + std::to_string(object["passes"].toInt()) + " " +
            object["outcome"].toString().toStdString() + " " + object["readBack"].toString().toStdString();
    }
    EXPECT_EQ(files, (std::map<std::string, std::string>{{dir / "d/a", "4 2 shredded skipped"},
                                                         {dir / "d/sub/b", "5000 2 shredded skipped"},
                                                         {dir / "f", "2 2 shredded skipped"}}));
    const QJsonObject run = QJsonDocument::fromJson(QByteArray::fromStdString(lines[3])).object();
    EXPECT_EQ(run["program"].toString(), "Vevi Zarivoz");
    EXPECT_EQ(run["version"].toString(), VZ_TEST_VERSION);
    EXPECT_EQ(run["files"].toInt(), 3);
    EXPECT_EQ(run["readBack"].toObject()["skipped"].toInt(), 3);
    EXPECT_FALSE(run["stopped"].toBool());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "run.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

QJsonObject Parsed(const std::string& line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// A name whose file has other names that the run does not meet: only the
// name goes. That is no shred: a line says what is left, the status is 1,
// and the report keeps the file's true size with no pass; -v names no
// "shredded" path.
TEST(VzshredHardLink, OnlyTheNameGoesAndTheRunSaysSo)
{
    const struct {
        int otherNames;
        const char* said;
    } cases[] = {{1, "name removed, content kept by 1 other name"}, {2, "name removed, content kept by 2 other names"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.otherNames);
        TempDir dir;
        const std::string h1 = dir.WriteFile("h1", "content");
        for (int n = 0; n < c.otherNames; ++n)
            ASSERT_EQ(::link(h1.c_str(), (dir / ("other" + std::to_string(n))).c_str()), 0);

        const Outcome outcome = Vzshred(dir / "store.reg", {"-v", "-n3", "--report=" + dir / "run.jsonl", h1}).Run();

        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "vzshred: " + h1 + ": " + c.said + "\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(Exists(h1));
        for (int n = 0; n < c.otherNames; ++n)
            EXPECT_EQ(ReadFileBytes(dir / ("other" + std::to_string(n))), "content");
        const std::vector<std::string> lines = Lines(ReadFileBytes(dir / "run.jsonl"));
        ASSERT_EQ(lines.size(), 2u);
        const QJsonObject record = Parsed(lines[0]);
        EXPECT_EQ(record["path"].toString().toStdString(), h1);
        EXPECT_EQ(record["size"].toInteger(), 7);
        EXPECT_EQ(record["passes"].toInt(), 0);
        EXPECT_EQ(record["outcome"].toString(), "kept");
        EXPECT_EQ(record["overwrite"].toString(), "linked");
        EXPECT_EQ(record["otherNames"].toInt(), c.otherNames);
    }
}

// Every listed path has its object in the report, by its absolute path; one
// that could not be shredded says why, and the closing object counts it.
TEST(VzshredReport, HoldsEveryListedPathAbsolute)
{
    TempDir dir;
    dir.WriteFile("r1", "one");
    dir.WriteFile("r2", "two");
    dir.WriteFile("d/kept", "kept");
    Vzshred run(dir / "store.reg", {"-n1", "--report=run.jsonl", "r1", "./r2", "nope", "d"});
    run.SetWorkingFolder(dir.Path());
    const Outcome outcome = run.Run();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vzshred: nope: No such file or directory\nvzshred: d: is a folder; -r shreds folders\n");
    const std::vector<std::string> lines = Lines(ReadFileBytes(dir / "run.jsonl"));
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::string> records;  // path outcome reason
    for (std::size_t i = 0; i < 4; ++i) {
        const QJsonObject record = Parsed(lines[i]);
        records.push_back(record["path"].toString().toStdString() + " " + record["outcome"].toString().toStdString());
        if (record["outcome"].toString() == "failed")
            records.back() += ": " + record["reason"].toString().toStdString();
    }
    EXPECT_EQ(records, (std::vector<std::string>{dir / "r1 shredded", dir / "r2 shredded",
                                                 dir / "nope failed: No such file or directory",
                                                 dir / "d failed: is a folder; -r shreds folders"}));
    const QJsonObject closing = Parsed(lines[4]);
    EXPECT_EQ(closing["outcome"].toObject()["failed"].toInt(), 2);
    EXPECT_EQ(closing["outcome"].toObject()["shredded"].toInt(), 2);
    EXPECT_EQ(ReadFileBytes(dir / "d/kept"), "kept");
}

// A report whose folder takes no new file is known before the run: nothing
// is touched. A read-only mount for root, whom permissions do not stop.
TEST(VzshredReport, AFolderThatCannotBeWrittenIsAUsageErrorBeforeAnything)
{
    TempDir dir;
    const std::string folder = dir.MakeDir("closed");
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0) << std::strerror(errno);
    else
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string f = dir.WriteFile("f", Original(kLength));
    FolderEvents events(dir.Path());

    const Outcome outcome = Vzshred(dir / "store.reg", {"--report", folder + "/run.jsonl", f}).Run();

    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, "vzshred: cannot write the run report to " + folder +
                               "/run.jsonl: its folder cannot be written: " +
                               (root ? "Read-only file system" : "Permission denied") + "\n");
    EXPECT_EQ(ReadFileBytes(f), Original(kLength));
    EXPECT_EQ(events.Read(), std::vector<std::string>{});
    if (root)
        EXPECT_EQ(::umount(folder.c_str()), 0);
}

// The root is refused by the engine, whatever else is asked; the run goes on.
// Without -r the answer is the same refusal: -r would not help.
TEST(VzshredRoot, IsRefused)
{
    for (const char* recursive : {"-r", "-v"}) {
        SCOPED_TRACE(recursive);
        TempDir dir;
        dir.WriteFile("after", "x");
        const Outcome outcome = Vzshred(dir / "store.reg", {recursive, "-n", "1", "/", dir / "after"}).Run();
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err.rfind("vzshred: /: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find("-r"), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_FALSE(Exists(dir / "after"));
        EXPECT_TRUE(Exists("/tmp"));
    }
}

// Whether the process pid holds path open, as its descriptors tell.
bool HoldsOpen(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(fds.c_str());
    if (!listing)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path)
            found = true;
    }
    ::closedir(listing);
    return found;
}

// A failure met inside a folder makes the exit status 1, also when the
// folder itself still went: here a subfolder moved out of the tree while its
// file was overwritten cannot be removed, and the folder above it, empty
// then, is. With -q nothing is printed, and the status still tells.
TEST(VzshredExitStatus, AFailureInsideAFolderThatWentIsOne)
{
    for (const char* verbosity : {"-n3", "-qn3"}) {
        SCOPED_TRACE(verbosity);
        TempDir dir;
        // Real data, so that its passes take long enough to move the folder.
        const std::string big = dir.WriteFile("tree/sub/big", Original(std::size_t{128} << 20));
        Vzshred run(dir / "store.reg", {"-r", verbosity, dir / "tree"});
        const pid_t pid = run.Start();
        bool seen = false;
        for (siginfo_t ended {}; !(seen = HoldsOpen(pid, big)); ::usleep(1000)) {
            ended.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
                break;
        }
        ASSERT_TRUE(seen) << "the run ended before its file was open";
        ASSERT_EQ(::rename((dir / "tree/sub").c_str(), (dir / "moved").c_str()), 0);
        const Outcome outcome = run.Finish();

        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_FALSE(Exists(dir / "tree")) << "the folder above went";
        EXPECT_TRUE(Exists(dir / "moved"));
        if (std::string(verbosity) == "-qn3") {
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_NE(outcome.err.find("vzshred: " + dir / "tree/sub: "), std::string::npos) << outcome.err;
        }
    }
}

// A store where a FIFO stands must not block the start: nobody ever writes
// into this one, so an open that waits for a writer would wait for ever.
TEST(VzshredStore, FifoMeansThreePassesAtOnce)
{
    TempDir dir;
    FileHeldByHandle(dir);
    ASSERT_EQ(::mkfifo((dir / "store.reg").c_str(), 0600), 0);
    const Outcome outcome = Vzshred(dir / "store.reg", {dir / "f"}).Run();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "vzshred: settings store " + dir / "store.reg" +
                               " is not a regular file; 3 passes are used\n");
    HeldFileHoldsPass(3)(dir);
}

TEST(VzshredInfo, HelpAndVersionGoToStdoutAndTouchNothing)
{
    TempDir dir;
    dir.WriteFile("f", "f");
    const Outcome help = Vzshred(dir / "store.reg", {"--help", dir / "f"}).Run();
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: vzshred [OPTION]... PATH...\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    const Outcome version = Vzshred(dir / "store.reg", {"--version"}).Run();
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "vzshred (Vevi Zarivoz) " VZ_TEST_VERSION "\n"
                           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(ReadFileBytes(dir / "f"), "f");
}

// A signal during the passes of a large file stops the run like the Stop
// command: the file keeps its name and size, the paths after it are not
// touched, and the program lists what was left.
// A file of size zero bytes, written (a hole would have nothing to overwrite).
std::string ZeroFile(const std::string& path, off_t size)
{
    std::ofstream out(path, std::ios::binary);
    const std::string zeros(1 << 20, '\0');
    for (off_t left = size; left > 0; left -= static_cast<off_t>(zeros.size()))
        out.write(zeros.data(), static_cast<std::streamsize>(std::min<off_t>(left, static_cast<off_t>(zeros.size()))));
    return path;
}

class VzshredStop : public ::testing::TestWithParam<int> {};

TEST_P(VzshredStop, LeavesTheFileInFlightUnderItsName)
{
    const int signal = GetParam();
    TempDir dir;
    // Large enough that three passes take seconds; the stop comes within
    // the first few MiB. Zeros, not a hole: only data is overwritten.
    constexpr off_t kSize = off_t{1} << 30;
    const std::string large = ZeroFile(dir / "large", kSize);
    const std::string after = dir.WriteFile("after", "after");

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, large.c_str(), IN_MODIFY), 0);
    Vzshred run(dir / "store.reg", {"-n", "3", "--report=" + dir / "run.jsonl", large, after});
    const pid_t pid = run.Start();
    // The first write into the file: the run is inside its first pass.
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    ASSERT_GT(::read(watch, buffer, sizeof buffer), 0);
    ::close(watch);
    ASSERT_EQ(::kill(pid, signal), 0);
    const Outcome outcome = run.Finish();

    EXPECT_EQ(outcome.exitCode, 130);
    const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    // The file was written to: a line of its own says how far.
    const std::string partWay = "vzshred: " + large + ": stopped part way (pass 1 of 3, ";
    ASSERT_EQ(outcome.err.substr(0, partWay.size()), partWay) << outcome.err;
    const std::size_t lineEnd = outcome.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_THAT(outcome.err.substr(0, lineEnd), ::testing::EndsWith(" %): partly overwritten, kept"));
    EXPECT_EQ(outcome.err.substr(lineEnd + 1), "vzshred: stopped by " + name + "; 0 files were wiped\n"
                                               "vzshred: " + after + ": not shredded (stopped)\n");
    struct stat st {};
    ASSERT_EQ(::lstat(large.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_FALSE(Exists(dir / "########"));
    EXPECT_EQ(ReadFileBytes(after), "after");
    // The report is written for a stopped run too: the file in flight, the
    // path the stop left, then the run.
    const std::vector<std::string> report = Lines(ReadFileBytes(dir / "run.jsonl"));
    ASSERT_EQ(report.size(), 3u);
    const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(report[0])).object();
    EXPECT_EQ(file["path"].toString().toStdString(), large);
    EXPECT_EQ(file["outcome"].toString(), "stopped");
    EXPECT_THAT(file["reason"].toString().toStdString(), ::testing::StartsWith("stopped after pass 1 of 3, at "));
    const QJsonObject left = QJsonDocument::fromJson(QByteArray::fromStdString(report[1])).object();
    EXPECT_EQ(left["path"].toString().toStdString(), after);
    EXPECT_EQ(left["outcome"].toString(), "stopped");
    EXPECT_EQ(left["reason"].toString(), "not shredded (stopped)");
    EXPECT_EQ(left["size"].toInteger(), 5);
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(report[2])).object()["stopped"].toBool());
}

INSTANTIATE_TEST_SUITE_P(Signals, VzshredStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// With -v on a terminal, a large file shows a line with its pass and
// percentage, redrawn in place; the line is wiped before any other message.
TEST(VzshredProgress, ShowsALineOnATerminal)
{
    TempDir dir;
    const std::string large = ZeroFile(dir / "large", off_t{1} << 30);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    Vzshred run(dir / "store.reg", {"-v", "-n", "1", large});
    run.SetStderr(terminal);
    const pid_t pid = run.Start();
    ::close(terminal);

    // Read the terminal until a progress line tells of bytes written, then
    // stop: a stop before the first write would leave the file untouched,
    // with nothing part way to tell.
    std::string screen;
    const std::regex written("\rvzshred: [^\r]*: pass 1/1, [1-9][0-9]*%[^\r]*\033\\[K");
    char buffer[4096];
    while (!std::regex_search(screen, written)) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        ASSERT_GT(got, 0) << screen;
        screen.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<std::size_t>(got));
    ::close(master);
    const Outcome outcome = run.Finish();

    EXPECT_EQ(outcome.exitCode, 130);
    EXPECT_TRUE(std::regex_search(screen, std::regex("pass 1/1, [0-9]+%, [0-9.]+ [kMGT]?B/s(, [0-9:]+ left)?\033\\[K")))
        << screen;
    // The progress line is cleared for the first line after it, which tells
    // how far the file came. The terminal turns "\n" into "\r\n".
    EXPECT_NE(screen.find("\r\033[Kvzshred: " + large + ": stopped part way (pass 1 of 1, "), std::string::npos)
        << screen;
    const std::string stopped = " %): partly overwritten, kept\r\n"
                                "vzshred: stopped by SIGINT; 0 files were wiped\r\n";
    ASSERT_GE(screen.size(), stopped.size());
    EXPECT_EQ(screen.substr(screen.size() - stopped.size()), stopped) << screen;
}

// Where the passes may not reach every old copy, said on stderr before the
// run starts, with the window's words; nothing with -q, and the exit status
// is not changed by it. Only the file system and the file speak, never the
// drive's kind.
struct CaveatCase {
    const char* name;
    const char* fileSystem;  // what ScratchMount makes
    const char* make;        // shell commands that make "$F"
    const char* option;
    const char* said;  // after "vzshred: PATH: "; "" for nothing at all
};

class VzshredStorageCaveat : public ::testing::TestWithParam<CaveatCase> {};

TEST_P(VzshredStorageCaveat, IsSaidBeforeTheRun)
{
    const CaveatCase& c = GetParam();
    ScratchMount mount(c.fileSystem);
    const std::string path = mount.Make("secret", c.make);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    ASSERT_NE(path, "") << c.make;
    TempDir dir;

    const Outcome outcome = Vzshred(dir / "store.reg", {c.option, path}).Run();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // The caveat comes first; after it only what the run proved of the files
    // (each file gone without proof has its line).
    const std::string caveat = *c.said ? "vzshred: " + path + ": " + c.said + "\n" : std::string();
    EXPECT_EQ(outcome.err.substr(0, caveat.size()), caveat);
    std::istringstream after(outcome.err.substr(std::min(caveat.size(), outcome.err.size())));
    for (std::string line; std::getline(after, line);)
        EXPECT_THAT(line, ::testing::MatchesRegex("vzshred: " + path + "(/a)?: shredded, but .*")) << outcome.err;
    if (std::string(c.option).find('q') != std::string::npos)
        EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(Exists(path));
}

const char* const kBtrfsWhy = "Btrfs is a copy-on-write file system: an overwrite goes to new blocks, and the old "
                              "content can stay in the old ones and in snapshots.";
const char* const kSixtyFourKiB = "head -c 65536 /dev/urandom > \"$F\"";

INSTANTIATE_TEST_SUITE_P(
    , VzshredStorageCaveat,
    ::testing::Values(
        CaveatCase{"BtrfsFile", "mkfs.btrfs", kSixtyFourKiB, "-n1", kBtrfsWhy},
        CaveatCase{"BtrfsFileQuiet", "mkfs.btrfs", kSixtyFourKiB, "-qn1", ""},
        CaveatCase{"BtrfsFileMarkedNoDataCow", "mkfs.btrfs",
                   "touch \"$F\" && chattr +C \"$F\" && head -c 65536 /dev/urandom >> \"$F\"", "-n1", ""},
        CaveatCase{"BtrfsFolder", "mkfs.btrfs", "mkdir \"$F\" && echo x > \"$F/a\"", "-rn1", kBtrfsWhy},
        // No drive is named, whatever the loop device under the image says.
        CaveatCase{"XfsReflinkCopy", "mkfs.xfs",
                   "head -c 65536 /dev/urandom > \"$F.orig\" && cp --reflink=always \"$F.orig\" \"$F\"", "-n1",
                   "Some of its blocks also belong to another file or a snapshot (a copy made with reflink, or "
                   "deduplication): those blocks are not overwritten, and the other file keeps them."},
        CaveatCase{"OverlayFile", "overlay", kSixtyFourKiB, "-n1",
                   "It is on an overlay file system (a live session or a container): an overwrite changes only the "
                   "copy in the upper layer, and the original stays in the lower layer."}),
    [](const ::testing::TestParamInfo<CaveatCase>& info) { return std::string(info.param.name); });

// The home trash: each item shredded and its record gone; with -v each named.
TEST(VzshredTrash, ShredsEveryItemAndItsRecord)
{
    TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir / "data");
    dir.WriteFile("data/Trash/files/letter.txt", Original(kLength));
    dir.WriteFile("data/Trash/files/old/notes.txt", Original(kLength));
    dir.WriteFile("data/Trash/info/letter.txt.trashinfo", "[Trash Info]\nPath=/x/letter.txt\n");
    dir.WriteFile("data/Trash/info/old.trashinfo", "[Trash Info]\nPath=/x/old\n");

    const Outcome outcome = Vzshred(dir / "store.reg", {"-v", "-n1", "--trash"}).Run();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::string files = dir / "data/Trash/files/";
    const std::set<std::string> said = {"vzshred: " + files + "letter.txt: shredded", "vzshred: " + files + "old: shredded"};
    std::set<std::string> lines;
    std::istringstream out(outcome.out);
    // What was proven of each comes in brackets, as the file system allows.
    for (std::string line; std::getline(out, line);)
        lines.insert(line.substr(0, line.find(" (")));
    EXPECT_EQ(lines, said);
    EXPECT_EQ(Names(dir / "data/Trash/files"), std::vector<std::string>{});
    EXPECT_EQ(Names(dir / "data/Trash/info"), std::vector<std::string>{});
}

// A run that fills no free space writes nothing of its own: no state
// folder, no lock, whether the state home is named or implied by $HOME.
TEST(VzshredState, APlainRunWritesNoStateFolder)
{
    TempDir dir;
    const std::string home = dir.MakeDir("home");
    const ScopedEnv homeVariable("HOME", home);
    const ScopedEnv stateVariable("XDG_STATE_HOME");
    for (const char* state : {static_cast<const char*>(nullptr), "state"}) {
        stateVariable.Set(state ? (dir / state).c_str() : nullptr);
        const std::string file = dir.WriteFile("file", "secret");

        const Outcome outcome = Vzshred(dir / "store.reg", {"-n", "1", file}).Run();

        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(Names(home), std::vector<std::string>{});
        EXPECT_FALSE(Exists(dir / "state"));
    }
}

// A trash folder that is a link is not followed: one line says so, and the
// run fails, since the trash was not shredded.
TEST(VzshredTrash, SaysATrashFolderPassedOver)
{
    TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir / "data");
    dir.WriteFile("elsewhere/files/report.txt", "kept");
    dir.MakeDir("data");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "data/Trash").c_str()), 0);

    const Outcome outcome = Vzshred(dir / "store.reg", {"-n1", "--trash"}).Run();

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "vzshred: " + dir / "data/Trash" +
                               ": trash folder passed over: it is a link, which could lead the shred elsewhere\n");
    EXPECT_EQ(ReadFileBytes(dir / "elsewhere/files/report.txt"), "kept");
}

// The free space of a drive: filled, flushed, given back; with -v what the
// fill cannot reach is said.
TEST(VzshredFreeSpace, IsFilledAndGivenBack)
{
    LoopMount mount("mkfs.ext4");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const ScopedEnv state("XDG_STATE_HOME", dir / "state");

    const Outcome outcome = Vzshred(dir / "store.reg", {"-v", "--free-space", mount.Path()}).Run();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "vzshred: " + mount.Path() + ": free space wiped\n");
    // What it covered and did not reach, in bytes, then what no fill reaches there.
    const std::string limits = "vzshred: " + mount.Path() +
                               ": ext4 keeps back a few blocks of its own (2 %, at most 4096) and a journal; neither is "
                               "reached. Names of deleted files can remain in their folders; only their data is "
                               "overwritten.\n";
    const std::size_t firstLine = outcome.err.find('\n') + 1;
    EXPECT_THAT(outcome.err.substr(0, firstLine),
                ::testing::MatchesRegex("vzshred: " + mount.Path() +
                                        ": the fill covered [0-9,]+ bytes \\([^)]*\\) of the free space; [0-9,]+ "
                                        "bytes \\([^)]*\\) were not reached: the file system keeps them back "
                                        "\\(for root, or for itself\\)\n"));
    EXPECT_EQ(outcome.err.substr(firstLine), limits);
    EXPECT_EQ(Names(mount.Path()), std::vector<std::string>{"lost+found"});
}

TEST(VzshredFreeSpace, AMemoryBackedFileSystemIsRefusedWithItsReason)
{
    TempDir dir;
    const std::string memory = dir.MakeDir("memory");
    if (::geteuid() != 0 || ::mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    dir.WriteFile("after", "x");

    const Outcome outcome = Vzshred(dir / "store.reg", {"-n1", "--free-space", memory, "--free-space", memory}).Run();

    EXPECT_EQ(outcome.exitCode, 1);
    const std::string refused = "vzshred: " + memory +
                                ": refused: tmpfs keeps its files in memory, not on a disk; filling it would fill the "
                                "memory, and there is no free space of a disk to wipe\n";
    EXPECT_EQ(outcome.err, refused + refused);
    EXPECT_EQ(::umount(memory.c_str()), 0);
}

// --- What is left on the device ------------------------------------------

// Sectors the device behind the mount at path has read so far
// (/sys/dev/block/<major>:<minor>/stat, third field).
std::uint64_t SectorsRead(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    std::istringstream stat(ReadFileBytes("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                          std::to_string(minor(st.st_dev)) + "/stat"));
    std::uint64_t reads = 0, merged = 0, sectors = 0;
    stat >> reads >> merged >> sectors;
    return sectors;
}

std::vector<QJsonObject> ReportObjects(const std::string& file)
{
    std::vector<QJsonObject> objects;
    for (const std::string& line : Lines(ReadFileBytes(file)))
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return objects;
}

struct DeviceCase {
    const char* name;
    const char* mkfs;
    const char* superblock;  // run on the image before the file is made ("" for nothing): "$I" is the image
    const char* options;     // mount options
    const char* make;        // shell commands that make "$F"
    const char* verdict;     // the overwrite the report must give
};

class VzshredOnTheDevice : public ::testing::TestWithParam<DeviceCase> {};

// One pass with --require-in-place, then the raw image searched for the old
// bytes: a file said to be in place leaves none of them; the exit status is
// 0 exactly for a file in place or with no data; a read-back said equal was
// read from the device (its read counter grew by at least the file's data).
TEST_P(VzshredOnTheDevice, ClaimsNothingTheDeviceDoesNotShow)
{
    const DeviceCase& c = GetParam();
    LoopMount mount(c.mkfs);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    if (*c.superblock) {
        ASSERT_TRUE(mount.Unmount());
        ASSERT_EQ(std::system(("I='" + mount.ImagePath() + "'; " + c.superblock + " >/dev/null").c_str()), 0);
        ASSERT_TRUE(mount.Remount(c.options));
    } else if (*c.options) {
        ASSERT_TRUE(mount.Unmount());
        ASSERT_TRUE(mount.Remount(c.options));
    }
    const std::string file = mount.Path() + "/secret";
    ASSERT_EQ(std::system(("F='" + file + "'; " + c.make + " && sync").c_str()), 0) << c.make;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::uint64_t before = MarkersIn(mount.ImagePath());
    TempDir dir;
    const std::uint64_t sectorsBefore = SectorsRead(mount.Path());

    const Outcome outcome =
        Vzshred(dir / "store.reg", {"-n1", "--require-in-place", "--report", dir / "run.jsonl", file}).Run();

    const std::uint64_t sectorsRead = SectorsRead(mount.Path()) - sectorsBefore;
    ASSERT_TRUE(mount.Unmount());
    const std::uint64_t left = MarkersIn(mount.ImagePath());
    const std::vector<QJsonObject> report = ReportObjects(dir / "run.jsonl");
    ASSERT_EQ(report.size(), 2u) << outcome.err;
    const std::string overwrite = report[0]["overwrite"].toString().toStdString();
    const std::string readBack = report[0]["readBack"].toString().toStdString();
    EXPECT_EQ(overwrite, c.verdict) << report[0]["reason"].toString().toStdString();
    EXPECT_FALSE(Exists(file));
    // Journalled data is warned of before the run, however it was set.
    if (overwrite == "journaled") {
        EXPECT_EQ(outcome.err.rfind("vzshred: " + file +
                                        ": The file system keeps a journal of all data (data=journal): copies of the "
                                        "content can stay in the journal.\n",
                                    0),
                  0u)
            << outcome.err;
    }
    if (overwrite == "in-place") {
        EXPECT_EQ(left, 0u) << "of " << before;
    }
    const bool proven = overwrite == "in-place" || overwrite == "no data";
    EXPECT_EQ(outcome.exitCode, proven ? 0 : 1) << outcome.err;
    if (readBack == "equal") {
        EXPECT_GE(sectorsRead * 512, std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_blocks) * 512,
                                                             static_cast<std::uint64_t>(st.st_size)))
            << "a read-back said equal with " << sectorsRead << " sectors read";
    } else {
        EXPECT_EQ(readBack, "skipped");
    }
    std::printf("[ figures  ] %s: %s, read back %s; markers %llu -> %llu; %llu sectors read; exit %d\n", c.name,
                overwrite.c_str(), readBack.c_str(), static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(left), static_cast<unsigned long long>(sectorsRead), outcome.exitCode);
}

// 1 MiB of markers, a hole after them to 4 MiB, then the first 512 KiB
// zeroed by marking them unwritten: the old bytes stay in those blocks.
const char* const kUnwrittenInside =
    "seq -f 'VZMARKER%07g' 1 1000000 | head -c 1048576 > \"$F\" && truncate -s 4M \"$F\" && sync && "
    "fallocate -z -o 0 -l 512K \"$F\"";
const char* const kFourMiBOfMarkers = "seq -f 'VZMARKER%07g' 1 1000000 | head -c 4194304 > \"$F\"";

INSTANTIATE_TEST_SUITE_P(
    , VzshredOnTheDevice,
    ::testing::Values(
        DeviceCase{"Ext4", "mkfs.ext4", "", "", kFourMiBOfMarkers, "in-place"},
        DeviceCase{"Ext4UnwrittenExtentInside", "mkfs.ext4", "", "", kUnwrittenInside, "in-place"},
        // Journalled data set as the superblock's default: the table of mounts does not show it.
        DeviceCase{"Ext4DataJournalBySuperblock", "mkfs.ext4", "tune2fs -o journal_data \"$I\"", "",
                   kFourMiBOfMarkers, "journaled"},
        DeviceCase{"Ext4DataJournalMount", "mkfs.ext4", "", "data=journal", kFourMiBOfMarkers, "journaled"},
        DeviceCase{"EmptyFile", "mkfs.ext4", "", "", ": > \"$F\"", "no data"},
        DeviceCase{"FileOfHoles", "mkfs.ext4", "", "", "truncate -s 4M \"$F\"", "no data"}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// A fill names in bytes what it could not cover, and no fewer bytes than
// the old ones it left: a file of markers deleted, the free space wiped as
// root, the raw image searched once it is unmounted.
class VzshredFill : public ::testing::TestWithParam<const char*> {};

TEST_P(VzshredFill, NamesAtLeastTheBytesItLeft)
{
    LoopMount mount(GetParam());
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const ScopedEnv state("XDG_STATE_HOME", dir / "state");
    const std::string old = mount.Path() + "/old";
    ASSERT_EQ(std::system(("seq -f 'VZMARKER%07g' 1 1000000 | head -c 16777216 > '" + old + "' && sync && rm '" + old +
                           "' && sync")
                              .c_str()),
              0);

    const Outcome outcome =
        Vzshred(dir / "store.reg", {"-v", "--free-space", mount.Path(), "--report", dir / "run.jsonl"}).Run();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_TRUE(mount.Unmount());
    const std::uint64_t left = MarkersIn(mount.ImagePath());
    const std::vector<QJsonObject> report = ReportObjects(dir / "run.jsonl");
    ASSERT_EQ(report.size(), 2u);
    const QJsonObject& fill = report[0];
    EXPECT_EQ(fill["freeSpace"].toString().toStdString(), mount.Path());
    const auto unreached = static_cast<std::uint64_t>(fill["unreachedBytes"].toDouble());
    const auto covered = static_cast<std::uint64_t>(fill["coveredBytes"].toDouble());
    const auto free = static_cast<std::uint64_t>(fill["freeBytes"].toDouble());
    EXPECT_GE(unreached, left * kMarkerBytes) << left << " markers left";
    EXPECT_GT(covered, 0u);
    EXPECT_GE(covered + unreached, free);
    EXPECT_EQ(fill["heldBy"].toString().toStdString(), unreached > 0 ? "reserve" : "none");
    EXPECT_THAT(outcome.err, ::testing::ContainsRegex("vzshred: " + mount.Path() +
                                                      ": the fill covered [0-9,]+ bytes \\([^)]*\\) of the free space"));
    std::printf("[ figures  ] %s: free %llu, covered %llu, unreached %llu (%s); old bytes left %llu\n", GetParam(),
                static_cast<unsigned long long>(free), static_cast<unsigned long long>(covered),
                static_cast<unsigned long long>(unreached), fill["heldBy"].toString().toStdString().c_str(),
                static_cast<unsigned long long>(left * kMarkerBytes));
}

INSTANTIATE_TEST_SUITE_P(, VzshredFill, ::testing::Values("mkfs.xfs", "mkfs.ext4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(5);
                         });

// --- The reach of what moved ------------------------------------------------

struct ReachCase {
    const char* name;
    const char* options;  // mount options of the Btrfs image
    bool snapshot;        // a snapshot of the files' subvolume is taken before the run
    const char* overwrite;  // every file's verdict
    bool markers;           // marker lines beside the random bytes (else zeros)
};

class VzshredReachMoved : public ::testing::TestWithParam<ReachCase> {};

// Blocks of 4 KiB: 3.5 KiB of marker lines (or of zeros), then 512 random
// bytes. A compressing file system turns the markers into references to each
// other, so none stays on the device to count; the random bytes it cannot
// shorten, and beside zeros alone it stores them as they are. The first 16 of
// every 16th block's random bytes are kept in tokens: the old bytes searched
// for on the raw image either way.
void WriteMovedContent(const std::string& path, std::size_t bytes, bool markers, std::mt19937_64& random,
                       std::vector<std::string>& tokens)
{
    std::string content;
    for (std::size_t block = 0; content.size() < bytes; ++block) {
        for (int line = 0; line < 224; ++line) {
            char text[17] = {};
            if (markers)
                std::snprintf(text, sizeof text, "VZMARKER%07zu\n", block * 224 + static_cast<std::size_t>(line));
            content.append(text, 16);
        }
        const std::size_t start = content.size();
        for (int word = 0; word < 64; ++word) {
            const std::uint64_t bits = random();
            content.append(reinterpret_cast<const char*>(&bits), sizeof bits);
        }
        if (block % 16 == 0)
            tokens.push_back(content.substr(start, 16));
    }
    content.resize(bytes);
    std::ofstream file(path, std::ios::binary);
    file << content;
    ASSERT_TRUE(file.flush()) << path;
}

// How many of tokens the raw image holds.
std::size_t TokensIn(const std::string& image, const std::vector<std::string>& tokens)
{
    const std::string bytes = ReadFileBytes(image);
    return static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(), [&](const std::string& token) {
        return ::memmem(bytes.data(), bytes.size(), token.data(), token.size()) != nullptr;
    }));
}

// A 2 MiB file and a folder of 40 files on Btrfs, shredded with one pass and
// --reach-moved: the passes move, the fill that follows covers the old
// blocks, every file is said reached and the raw image holds none of the
// old bytes, compressed or not. Blocks a snapshot keeps are never reached:
// exit 1 with --require-in-place.
TEST_P(VzshredReachMoved, ReachesTheOldBlocksOrSaysWhyNot)
{
    const ReachCase& c = GetParam();
    LoopMount mount("mkfs.btrfs", c.options);
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const ScopedEnv state("XDG_STATE_HOME", dir / "state");
    const std::string volume = mount.Path() + "/volume";
    ASSERT_EQ(std::system(("btrfs -q subvolume create '" + volume + "' && mkdir '" + volume + "/folder'").c_str()), 0);
    std::mt19937_64 random(31);
    std::vector<std::string> tokens;
    WriteMovedContent(volume + "/secret", 2 << 20, c.markers, random, tokens);
    for (int i = 1; i <= 40; ++i)
        WriteMovedContent(volume + "/folder/f" + std::to_string(i), 64 << 10, c.markers, random, tokens);
    ASSERT_EQ(std::system("sync"), 0);
    if (c.snapshot)
        ASSERT_EQ(std::system(("btrfs -q subvolume snapshot '" + volume + "' '" + mount.Path() + "/snap' && sync")
                                  .c_str()),
                  0);
    const std::uint64_t before = MarkersIn(mount.ImagePath());
    const std::size_t tokensBefore = TokensIn(mount.ImagePath(), tokens);
    EXPECT_EQ(tokensBefore, tokens.size());

    const Outcome outcome = Vzshred(dir / "store.reg", {"-r", "-n", "1", "--reach-moved", "--require-in-place",
                                                        "--report", dir / "run.jsonl", volume + "/secret",
                                                        volume + "/folder"})
                                .Run();

    ASSERT_TRUE(mount.Unmount());
    const std::uint64_t left = MarkersIn(mount.ImagePath());
    const std::size_t tokensLeft = TokensIn(mount.ImagePath(), tokens);
    const std::vector<QJsonObject> report = ReportObjects(dir / "run.jsonl");
    int files = 0;
    int fills = 0;
    for (const QJsonObject& object : report) {
        if (object.contains("freeSpace")) {
            ++fills;
            EXPECT_EQ(object["freeSpace"].toString().toStdString(), volume);
            continue;
        }
        if (!object.contains("path"))
            continue;
        ++files;
        const std::string path = object["path"].toString().toStdString();
        const std::string reach = object["reach"].toString().toStdString();
        const std::string overwrite = object["overwrite"].toString().toStdString();
        EXPECT_EQ(reach, c.snapshot ? "not reached" : "reached") << path << ": " << overwrite;
        EXPECT_EQ(overwrite, c.overwrite) << path;
        EXPECT_EQ(object["unreachedBytes"].toDouble() == 0, !c.snapshot) << path;
        EXPECT_NE(outcome.err.find("vzshred: " + path + ": " + (c.snapshot ? "not reached: a snapshot or another file "
                                                                            "keeps the old blocks\n"
                                                                          : "reached\n")),
                  std::string::npos)
            << path << "\n"
            << outcome.err;
    }
    EXPECT_EQ(files, 41);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(outcome.exitCode, c.snapshot ? 1 : 0) << outcome.err;
    if (!c.snapshot) {
        EXPECT_EQ(left, 0u) << "of " << before;
        EXPECT_EQ(tokensLeft, 0u) << "of " << tokensBefore;
    } else {
        EXPECT_EQ(tokensLeft, tokensBefore);
    }
    std::printf("[ figures  ] Btrfs %s%s: markers %llu -> %llu, random blocks %zu -> %zu of %zu, exit %d\n",
                *c.options ? c.options : "plain", c.snapshot ? " with a snapshot" : "",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(left), tokensBefore,
                tokensLeft, tokens.size(), outcome.exitCode);
}

INSTANTIATE_TEST_SUITE_P(, VzshredReachMoved,
                         ::testing::Values(ReachCase{"Btrfs", "", false, "moved", true},
                                           ReachCase{"BtrfsCompressed", "compress=zstd:1", false, "moved", false},
                                           ReachCase{"BtrfsSnapshot", "", true, "shared", true}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// A drive also given to --free-space is filled once: that fill tells the
// reach, after the paths as --free-space always comes.
TEST(VzshredReachMovedWithFreeSpace, FillsTheDriveOnce)
{
    LoopMount mount("mkfs.btrfs");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const ScopedEnv state("XDG_STATE_HOME", dir / "state");
    const std::string file = mount.Path() + "/secret";
    ASSERT_TRUE(WriteMarkerFile(file, 1048576));

    const Outcome outcome = Vzshred(dir / "store.reg", {"-n1", "--reach-moved", "--free-space", mount.Path(),
                                                        "--require-in-place", "--report", dir / "run.jsonl", file})
                                .Run();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<QJsonObject> report = ReportObjects(dir / "run.jsonl");
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0]["reach"].toString().toStdString(), "reached");
    EXPECT_EQ(report[1]["freeSpace"].toString().toStdString(), mount.Path());
    EXPECT_THAT(outcome.err, ::testing::EndsWith("vzshred: " + file + ": reached\n"));
    ASSERT_TRUE(mount.Unmount());
    EXPECT_EQ(MarkersIn(mount.ImagePath()), 0u);
}

// Where every file's passes stayed in place there is nothing to reach: no
// fill is made, and no file is given a reach.
TEST(VzshredReachMovedInPlace, FillsNothing)
{
    LoopMount mount("mkfs.ext4");
    if (!mount.SkipReason().empty())
        GTEST_SKIP() << mount.SkipReason();
    TempDir dir;
    const ScopedEnv state("XDG_STATE_HOME", dir / "state");
    const std::string file = mount.Path() + "/secret";
    ASSERT_EQ(std::system(("head -c 65536 /dev/urandom > '" + file + "' && sync").c_str()), 0);

    const Outcome outcome = Vzshred(dir / "store.reg", {"-n1", "--reach-moved", "--require-in-place", "--report",
                                                        dir / "run.jsonl", file})
                                .Run();

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::vector<QJsonObject> report = ReportObjects(dir / "run.jsonl");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0]["overwrite"].toString().toStdString(), "in-place");
    EXPECT_FALSE(report[0].contains("reach"));
    EXPECT_FALSE(report[0].contains("freeSpace"));
    EXPECT_FALSE(report[1].contains("freeSpace"));
}

} // namespace
} // namespace vz::test
