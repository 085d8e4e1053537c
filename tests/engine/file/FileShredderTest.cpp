// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ShredderFixture.h"

#include <gmock/gmock.h>

namespace vz::test {
namespace {

// ---- overwrite passes -------------------------------------------------------

TEST_F(ShredderTest, PassesWriteTheSequenceAndTheSecondContinuesIt)
{
    const std::string path = dir.WriteFile("f", std::string(1000, 'a'));

    ASSERT_TRUE(shredder.OverwritePass(path));
    const std::string first = ReadFileBytes(path);
    // Pins the first eight bytes of the sequence as literal bytes, so the check does not rest on
    // OverwriteSequence alone.
    EXPECT_EQ(first.substr(0, 8), "\xE5\x9C\xFA\xB8\xB8\xA3\xEC\x9E");
    // FirstDifference gives -1 when no byte differs, here over all 1000 bytes of the first pass.
    EXPECT_EQ(FirstDifference(first, OverwriteSequence(0, 1000)), -1);

    ASSERT_TRUE(shredder.OverwritePass(path));
    // The generator is not reset between passes: the second pass must equal the sequence from
    // offset 1000 to 1999, not a repeat of the first pass.
    EXPECT_EQ(FirstDifference(ReadFileBytes(path), OverwriteSequence(1000, 1000)), -1);
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, LargeFilePassIsTheSequenceAcrossChunksAndKeepsPumping)
{
    // Odd size, well past the one-buffer limit: several chunks and a flush
    // along the way, and a short last chunk.
    const off_t size = (40 << 20) + 12345;
    // 40 MiB plus 12345 bytes cut into 4 MiB chunks is ten whole chunks and a short eleventh of
    // 12345 bytes, the count checked below.
    const std::string path = ZeroFile(dir, "big", size);
    // The window is served all along, not just at the end of the pass: after
    // each piece the pass waits until the window has been served once more,
    // which it never would be if the window's thread did the writing.
    std::atomic<int> pumps = 0;
    // Pumps are counted from the window's side; the counter is atomic because the step hook reads
    // it on the thread that writes the pass.
    host.onPump = [&](int) { ++pumps; };
    int chunks = 0;
    bool servedAlong = true;
    shredder.SetStepHook([&](const StepEvent& event) {
        if (event.step != ShredStep::ChunkWritten)
            return;
        ++chunks;
        // Snapshot before waiting, so only a pump after this chunk counts as serving the window
        // again.
        const int before = pumps;
        // WaitFor stands first so it runs for every chunk; once any wait times out, the && keeps
        // servedAlong false for the rest of the pass.
        servedAlong = WaitFor([&] { return pumps > before; }) && servedAlong;
    });

    ASSERT_TRUE(shredder.OverwritePass(path));
    const std::string got = ReadFileBytes(path);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(FirstDifference(got, OverwriteSequence(0, size)), -1);
    // The generator must have drawn exactly size bytes: the short last chunk draws no more than it
    // writes.
    EXPECT_EQ(generator.State(), StateAfter(size));
    EXPECT_EQ(chunks, 11) << "ten whole chunks of 4 MiB and a short one";
    EXPECT_TRUE(servedAlong);
}

TEST_F(ShredderTest, StopInLargeFilePassKeepsOnlyWholeEarlierPieces)
{
    const off_t size = 40 << 20;
    const std::string path = ZeroFile(dir, "big", size);
    // Stop at the first pump after anything of the pass reached the file;
    // the pass waits after its first piece until then, however busy the
    // machine, so the pieces written before the stop are few.
    std::atomic<bool> firstPiece = false;
    std::atomic<bool> stopped = false;
    // The stop predicate answers true only once the first piece is in, and records that in stopped
    // so the blocked hook can let the pass go on.
    StopWhen([&] {
        stopped = firstPiece.load();
        return stopped.load();
    });
    shredder.SetStepHook([&](const StepEvent& event) {
        // After a 4 MiB piece the hook holds the pass until the stop has been seen, so the pass
        // meets the stop right after its first piece, however busy the machine.
        if (event.step == ShredStep::ChunkWritten && event.written == (4u << 20)) {
            firstPiece = true;
            WaitFor([&] { return stopped.load(); });
        }
    });

    EXPECT_FALSE(shredder.OverwritePass(path));
    const std::string got = ReadFileBytes(path);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(size));
    // The file started as all zeros, so its first zero byte bounds the written prefix; the checks
    // below prove that prefix is the sequence and everything beyond it is still zero.
    const std::size_t written = got.find('\0');
    ASSERT_NE(written, std::string::npos) << "the whole file was written despite the stop";
    EXPECT_GT(written, 0u) << "earlier pieces were not written";
    // The 16 MiB bound is what the message calls one buffer: more than that means the stop was not
    // seen between pieces.
    EXPECT_LE(written, std::size_t{16} << 20) << "more than one buffer went out before the stop was seen";
    EXPECT_EQ(FirstDifference(got.substr(0, written), OverwriteSequence(0, written)), -1);
    EXPECT_EQ(got.find_first_not_of('\0', written), std::string::npos);
}

// ---- file shredder ----------------------------------------------------------

TEST_F(ShredderTest, FileIsOverwrittenRenamedAndDeleted)
{
    const std::string path = dir.WriteFile("secret.txt", std::string(5000, 's'));
    // The watch starts after the file exists, so it sees only the shred's own rename and delete.
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 3));

    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(state.WipedCount, 1);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Wiping " + path});
    // Three passes over 5000 bytes draw 15000 bytes from the generator.
    EXPECT_EQ(generator.State(), StateAfter(3 * 5000)) << "three whole passes";
    // The file is first renamed to the cover name, and only then deleted under it.
    EXPECT_EQ(watch.Events(),
              (std::vector<std::string>{"moved_from secret.txt", "moved_to ########", "delete ########"}));
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, StopInSecondOfThreePassesLeavesTheFirstPassAndTheName)
{
    const std::size_t size = 300 * 1024;
    const std::string path = dir.WriteFile("f", std::string(size, 'x'));
    std::atomic<bool> secondPassBegun = false;
    // The hook fires when file f begins its second pass; stopping there means that pass writes no
    // byte.
    AtStep(ShredStep::PassBegins, "f", 2, [&] {
        secondPassBegun = true;
        shredder.Stop();
    });
    FolderWatch watch(dir.Path());

    EXPECT_FALSE(shredder.ShredFile(path, 3));

    EXPECT_TRUE(secondPassBegun);
    // The content still equals the first pass's sequence byte for byte, so the second pass wrote
    // nothing.
    EXPECT_EQ(FirstDifference(ReadFileBytes(path), OverwriteSequence(0, size)), -1);
    EXPECT_EQ(state.WipedCount, 0);
    // No event at all: after a stop the file keeps its name and is not deleted.
    EXPECT_TRUE(watch.Events().empty());
    EXPECT_TRUE(dialogs.Asked().empty()) << "no message after a stop";
}

TEST_F(ShredderTest, FileOpenInAnotherProcessIsLeftAloneWithAMessage)
{
    // Skips where the file system cannot tell that another process holds the file open.
    if (!LeasesWorkIn(dir))
        GTEST_SKIP() << "this file system does not report other openers";
    const std::string path = dir.WriteFile("busy.doc", "still needed");
    OpenInOtherProcess holder(path);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFile(path, 3));

    EXPECT_EQ(ReadFileBytes(path), "still needed");
    EXPECT_EQ(state.WipedCount, 0);
    // The generator is untouched: the refusal comes before any byte is drawn.
    EXPECT_EQ(generator.State(), ByteGenerator::kInitialState);
    EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{Box(Unable(path), "Information", kInformation)});
    // Its record says why it was kept, as the box's details do.
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].outcome, FileRecord::Outcome::Failed);
    ASSERT_EQ(host.failures.size(), 1u);
    // The record's failure text is the same string the host was given as the failure.
    EXPECT_EQ(host.records[0].failure, host.failures[0].second);
    EXPECT_THAT(host.records[0].failure, ::testing::StartsWith("cannot open: the file is open in another program."));
}

TEST_F(ShredderTest, MissingFileFailsWithTheMessage)
{
    // This path is never created, so the shred finds no file.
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
    // Each path ending in a slash is tried with zero passes and with one pass; the two boxes it
    // raises are answered ahead.
    for (const std::string& path : {file + "/", folder + "/"}) {
        dialogs.AnswerBox(IDOK);
        dialogs.AnswerBox(IDOK);
        EXPECT_FALSE(shredder.ShredFile(path, 0)) << path;
        EXPECT_FALSE(shredder.ShredFile(path, 1)) << path;
    }
    EXPECT_EQ(ReadFileBytes(file), "data");
    EXPECT_TRUE(Exists(folder));
    // The folder's permission bits still read 0700: the shred did not even change its mode.
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(file + "/"), "Information", kInformation),
                                                      Box(Unable(file + "/"), "Information", kInformation),
                                                      Box(Unable(folder + "/"), "Information", kInformation),
                                                      Box(Unable(folder + "/"), "Information", kInformation)}));
}

struct CoverCase {
    const char* title;
    // Files created in the folder before the shred, each holding "other " plus its name so it can
    // be checked afterwards.
    std::vector<std::string> takenFiles;    // already in the folder
    // Folder names made by writing a file inside each, so the folder is not empty.
    std::vector<std::string> takenFolders;
    // The events FolderWatch must report, in order, with the cover name actually used.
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

// The suffix starts at 1 and the first free name is taken: with ######## and ########2 taken,
// GapIsNotSkipped expects ########1, not ########3.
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
    // A dangling symbolic link still occupies the name, so the cover name gets the suffix 1, and
    // the link itself survives.
    ASSERT_EQ(::symlink("/nonexistent/target", (dir / "########").c_str()), 0);
    const std::string path = dir.WriteFile("f", "data");
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 1));
    EXPECT_EQ(watch.Events(), (std::vector<std::string>{"moved_from f", "moved_to ########1", "delete ########1"}));
    EXPECT_TRUE(S_ISLNK(ModeOf(dir / "########")));
}

struct SpecialCase {
    const char* title;
    // Builds the special entry in the first folder, possibly pointing into the second, and returns
    // its path.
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
    // The last path component, as FolderWatch reports names.
    const std::string name = path.substr(path.rfind('/') + 1);
    FolderWatch watch(dir.Path());

    EXPECT_TRUE(shredder.ShredFile(path, 3));

    EXPECT_FALSE(Exists(path));
    // Removing a special entry writes no content, so the wiped count stays zero.
    EXPECT_EQ(state.WipedCount, 0) << "no content was overwritten: it is no file wiped";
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
                        // Binding a Unix socket to a path leaves a socket file in the folder;
                        // closing the descriptor does not remove that file.
                        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                        sockaddr_un address{};
                        address.sun_family = AF_UNIX;
                        const std::string path = in / "sock";
                        // Copying at most one byte less than the buffer keeps the zeroed last byte
                        // of sun_path as the terminator.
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
    // May be zero or negative; both mean no pass.
    int passes;
    // Content length times passes for a positive count: ReadOnly is 3 bytes times 2 passes, so 6.
    std::size_t draws;  // bytes generated in all
};

class PassCountTest : public ShredderTest, public ::testing::WithParamInterface<PassCountCase> {};

TEST_P(PassCountTest, FileIsDeletedAfterItsPasses)
{
    const PassCountCase& c = GetParam();
    const std::string path = dir.WriteFile("f", c.content);
    // The mode is set after writing, since writing needs the permission that 0400 and 0000 take
    // away.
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
    // A 1 GiB sparse file shredded with zero passes, so the time goes to releasing it, not to
    // writing.
    const std::string path = SparseFile(dir, "huge", off_t{1} << 30);
    FolderWatch watch(dir.Path());
    std::atomic<int> pumps = 0;
    host.onPump = [&](int) { ++pumps; };
    std::atomic<bool> served = false;
    // The hook at FileDone holds the delete until the window has been pumped three times; served
    // records whether that happened before WaitFor gave up.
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
    // A hard link gives the same file a second name.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);

    EXPECT_TRUE(shredder.ShredFile(path, 0));

    EXPECT_FALSE(Exists(path));
    struct stat st {};
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    // The file keeps its full size under the other name: with a second name left, its content is
    // not cut short.
    EXPECT_EQ(st.st_size, off_t{1} << 30) << "the file under its other name was cut short";
    // Its record tells the size the other name keeps, and no pass.
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].outcome, FileRecord::Outcome::Kept);
    EXPECT_EQ(host.records[0].size, std::uint64_t{1} << 30);
    EXPECT_EQ(host.records[0].passes, 0);
    // Only one name is left: the shredded name is gone.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(state.WipedCount, 0) << "a name without its content counted as wiped";
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(ShredderTest, FileThatCannotBeRenamedOrDeletedKeepsItsNameAndContent)
{
    const std::string path = dir.WriteFile("locked", "precious");
    // SetImmutable returns false where the file system has no such mark.
    if (!SetImmutable(path, true))
        GTEST_SKIP() << "this file system has no immutable mark";
    FolderWatch watch(dir.Path());
    dialogs.AnswerBox(IDOK);
    dialogs.AnswerBox(IDOK);

    EXPECT_FALSE(shredder.ShredFile(path, 0));  // rename and delete refused
    EXPECT_FALSE(shredder.ShredFile(path, 2));  // the first pass cannot open it

    // The mark is cleared so the content can be read and the temporary folder removed.
    SetImmutable(path, false);
    EXPECT_EQ(ReadFileBytes(path), "precious");
    EXPECT_TRUE(watch.Events().empty());
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(dialogs.Asked(), (std::vector<AskedBox>{Box(Unable(path), "Information", kInformation),
                                                      Box(Unable(path), "Information", kInformation)}));
}

} // namespace
} // namespace vz::test
