// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ShredderFixture.h"

#include <filesystem>

namespace vz::test {
namespace {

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
    const std::string big = ZeroFile(dir, "big", 40 << 20);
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
    // Nothing was overwritten: a link or a FIFO that goes is no file wiped.
    EXPECT_EQ(state.WipedCount, 0);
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

// A file open in another process is refused with its box and the folder's,
// and only it is kept. Empty files are handed to the I/O threads a few at a
// time: one held among many of them is refused just the same.
TEST_F(ShredderTest, FileOpenElsewhereInsideAFolderGivesBothMessages)
{
    if (!LeasesWorkIn(dir))
        GTEST_SKIP() << "this file system does not report other openers";
    struct Case {
        const char* folder;
        std::string content;
        int others;  // empty files beside it
    };
    const Case cases[] = {{"docs", "in use", 0}, {"many-empty", "", 40}};
    for (const Case& c : cases) {
        const std::string root = dir.MakeDir(c.folder);
        for (int i = 0; i < c.others; ++i)
            dir.WriteFile(std::string(c.folder) + "/empty-" + std::to_string(i), "");
        const std::string busy = dir.WriteFile(std::string(c.folder) + "/busy", c.content);
        OpenInOtherProcess holder(busy);
        dialogs.ClearAsked();
        dialogs.AnswerBox(IDOK);
        dialogs.AnswerBox(IDOK);
        state.WipedCount = 0;

        EXPECT_FALSE(shredder.ShredFolder(root)) << c.folder;

        EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(busy), "Information", kInformation),
                                                          Box(FolderUnable(root), "Information", kInformation)}))
            << c.folder;
        EXPECT_EQ(ReadFileBytes(busy), c.content) << c.folder;
        EXPECT_EQ(Names(root), std::vector<std::string>{"busy"}) << c.folder;
        EXPECT_EQ(state.WipedCount, c.others) << c.folder;
    }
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
    EXPECT_EQ(StepOf(host.failures[0].second), StepWords(FailedStep::RefusedMount));
    // Which mount: the place of the source that is bound there.
    const std::string source = std::filesystem::path(outside.Path()).filename().string() + (file ? "/file" : "/folder");
    EXPECT_NE(host.failures[0].second.find(source), std::string::npos)
        << host.failures[0].second;
}

INSTANTIATE_TEST_SUITE_P(
    BindMounts, MountPointTest,
    ::testing::Values(MountCase{"Folder", "mnt", {"tree/mnt", "tree"}},
                      MountCase{"FolderFurtherDown", "sub/mnt", {"tree/sub/mnt", "tree/sub", "tree"}},
                      // The file's box, with its two blanks, then its folder's.
                      MountCase{"File", "file-mnt", {"tree/file-mnt ", "tree"}}),
    [](const auto& info) { return std::string(info.param.title); });

} // namespace
} // namespace vz::test
