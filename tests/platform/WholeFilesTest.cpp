// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WholeFiles.h"
#include "FileTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vz::test {
namespace {

// The file-size limit makes a write fail part way, and binds root too.
class FileSizeLimit {
public:
    // Lowers only the soft file-size limit and keeps the hard one. Ignoring SIGXFSZ makes a write
    // past the limit fail with EFBIG instead of killing the test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before the old handler returns, so no write can hit the limit while the
    // signal is no longer ignored.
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
    // umask returns the previous mask, which the destructor puts back.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// One failing write: how to set up the tree, the options, an optional size limit, and the step and
// errno the result must report.
struct FailedWriteCase {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;  // returns the path to write
    AtomicWriteOptions options;
    rlim_t sizeLimit;  // 0: none
    AtomicWriteStep step;
    int error;
};

// Each case writes 64 'x' bytes into a fresh tree and then compares a snapshot taken before and
// after. As a worked case, with a limit of 8 bytes the write stops part way through the 64 bytes,
// and the old 16-byte file must still be whole.
TEST(WriteFileAtomicallyTest, AFailureNamesItsStepAndLeavesTheTreeAsItWas)
{
    AtomicWriteOptions makeFolders;
    makeFolders.createFolders = true;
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
            // The limit lives only for the write, so the snapshot and the checks afterwards run
            // without it.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit != 0)
                limit.emplace(c.sizeLimit);
            result = WriteFileAtomically(path, std::string(64, 'x'), c.options);
        }
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_EQ(result.error, c.error);
        // Equal snapshots mean no temporary file was left and no old file or folder was changed.
        EXPECT_EQ(SnapshotOf(dir), before) << "no temporary file is left and the old content is whole";
    }
}

struct ModeCase {
    const char* name;
    std::optional<mode_t> oldMode;  // unset: no file there yet
    AtomicWriteOptions options;
    mode_t expected;
};

// With umask 022, a file without an exact mode gets 0666 less 022, which is 0644. keepExistingMode
// copies the old file's mode when one exists, and an exact mode ignores the umask and beats
// keeping.
TEST(WriteFileAtomicallyTest, TheNewFileGetsTheModeAskedForKeptOrLeftToTheUmask)
{
    const Umask umask(022);
    AtomicWriteOptions keep;
    keep.keepExistingMode = true;
    AtomicWriteOptions script;
    script.mode = 0755;
    AtomicWriteOptions privateFile;
    privateFile.mode = 0600;
    privateFile.keepExistingMode = true;  // an exact mode wins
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
        // Only "file" remains, so no temporary file was left beside it.
        EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"file", "file new"}}));
    }
}

// By default the link itself becomes a regular file and its target is left alone. throughLink
// writes the target instead, but a dangling link is still replaced by a file.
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

// Every folder made on the way gets mode 0700, and a successful result carries error 0.
TEST(WriteFileAtomicallyTest, MakesMissingFoldersPrivate)
{
    TempDir dir;
    AtomicWriteOptions options;
    options.createFolders = true;
    const std::string path = dir / "one/two/file";
    const AtomicWriteResult result = WriteFileAtomically(path, "bytes", options);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(SnapshotOf(dir), (Snapshot{{"one", "folder"}, {"one/two", "folder"}, {"one/two/file", "file bytes"}}));
    EXPECT_EQ(ModeOf(dir / "one"), 0700u);
    EXPECT_EQ(ModeOf(dir / "one/two"), 0700u);
}

// 30000 lines with NULs and CRLFs come to 378890 bytes, so the read must take every byte across
// many reads and stop at no NUL. A link is followed, and error is 0 on success.
TEST(ReadWholeFileTest, ReadsEveryByteOrTellsWhy)
{
    TempDir dir;
    std::string big;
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
            // Compared with == so that a mismatch prints only the two sizes instead of the whole
            // text.
            EXPECT_TRUE(*content == *c.content) << "read " << content->size() << " of " << c.content->size();
        }
        EXPECT_EQ(error, c.error);
        // A null error pointer is allowed and must not change whether content comes back.
        EXPECT_EQ(ReadWholeFile(dir / c.name, nullptr, c.kinds).has_value(), c.content.has_value());
    }
}

} // namespace
} // namespace vz::test
