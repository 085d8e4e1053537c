// SPDX-License-Identifier: GPL-3.0-or-later
// Files with other names: a hard-link snapshot made by `cp -al` (as backup
// tools make them) shares every file with the live tree. Shredding the
// snapshot removes its names and leaves the live files as they were; a file
// whose names are all met in the run is shredded once, under the last one.

#include "engine/ShredderFixture.h"

#include <gmock/gmock.h>

#include <mutex>

namespace vz::test {
namespace {

using ::testing::HasSubstr;

// Passes opened, by name, as the I/O threads tell them.
class PassCounter {
public:
    explicit PassCounter(Shredder& shredder)
    {
        shredder.SetStepHook([this](const StepEvent& event) {
            if (event.step == ShredStep::PassOpened) {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++opened_[event.name];
            }
        });
    }
    std::map<std::string, int> Opened()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    int Total()
    {
        int total = 0;
        for (const auto& [name, count] : Opened())
            total += count;
        return total;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> opened_;
};

std::string ContentAndMode(const std::string& path)
{
    return ReadFileBytes(path) + " mode " + std::to_string(ModeOf(path) & 07777);
}

TEST_F(ShredderTest, ASnapshotIsRemovedAndTheLiveFilesKeepTheirContentAndMode)
{
    const std::string live = dir.MakeDir("live");
    dir.MakeDir("live/sub");
    ASSERT_EQ(::chmod(dir.WriteFile("live/report", "the live report").c_str(), 0444), 0);
    dir.WriteFile("live/sub/notes", "live notes");
    const std::string snapshot = dir / "snapshot";
    ASSERT_EQ(std::system(("cp -al '" + live + "' '" + snapshot + "'").c_str()), 0);
    const std::string before = ContentAndMode(live + "/report") + "|" + ContentAndMode(live + "/sub/notes");
    PassCounter passes(shredder);

    struct Case {
        const char* what;
        std::function<bool()> shred;
        std::vector<std::pair<std::string, std::string>> notes;
    };
    const std::string linked = "linked: the file has 1 other name, which keeps it; only this name was removed, "
                               "nothing was overwritten";
    const std::vector<Case> cases = {
        {"a listed file of the snapshot", [&] { return shredder.ShredFile(snapshot + "/sub/notes", 3); },
         {{snapshot + "/sub/notes", linked}}},
        {"the snapshot's folder", [&] { return shredder.ShredFolder(snapshot); }, {{snapshot + "/report", linked}}},
    };
    for (const Case& c : cases) {
        host.notes.clear();
        state.WipedCount = 0;
        EXPECT_TRUE(c.shred()) << c.what;
        EXPECT_EQ(host.notes, c.notes) << c.what;
        EXPECT_EQ(state.WipedCount, 0) << c.what << ": a name without its content counted as wiped";
    }
    EXPECT_FALSE(Exists(snapshot));
    EXPECT_EQ(ContentAndMode(live + "/report") + "|" + ContentAndMode(live + "/sub/notes"), before);
    EXPECT_EQ(passes.Total(), 0) << "a pass was written to a file the live tree keeps";
    EXPECT_TRUE(host.failures.empty());
}

// Every name of each file is inside the listed folder, many files in flight
// at once: each file is overwritten exactly once (its passes, under one
// name), the other names removed without passes, and no two names of a file
// collide on the program's own lease.
TEST_F(ShredderTest, AFileWithAllItsNamesInTheTreeIsShreddedOnceUnderTheLastNameMet)
{
    struct Case {
        const char* what;
        int files;
        int namesEach;
        std::size_t inFlight;
    };
    const Case cases[] = {
        {"two names in one folder, one at a time", 1, 2, 1},
        {"three names each, many in flight", 12, 3, 8},
    };
    for (const Case& c : cases) {
        const std::string root = dir.MakeDir(std::string("tree-") + std::to_string(c.files));
        for (int f = 0; f < c.files; ++f) {
            const std::string first = dir.WriteFile(root.substr(dir.Path().size() + 1) + "/f" + std::to_string(f) + "-0",
                                                    std::string(4096, 'a'));
            for (int n = 1; n < c.namesEach; ++n)
                ASSERT_EQ(::link(first.c_str(), (root + "/f" + std::to_string(f) + "-" + std::to_string(n)).c_str()),
                          0);
        }
        shredder.SetFilesInFlight(c.inFlight);
        PassCounter passes(shredder);
        host.notes.clear();
        state.WipedCount = 0;
        host.coverTimes = 2;

        EXPECT_TRUE(shredder.ShredFolder(root)) << c.what;

        EXPECT_FALSE(Exists(root)) << c.what;
        EXPECT_TRUE(host.failures.empty()) << c.what << ": " << (host.failures.empty() ? "" : host.failures[0].second);
        EXPECT_EQ(passes.Total(), c.files * 2) << c.what;
        for (const auto& [name, count] : passes.Opened())
            EXPECT_EQ(count, 2) << c.what << ": " << name;
        EXPECT_EQ(state.WipedCount, c.files) << c.what;
        EXPECT_EQ(host.notes.size(), static_cast<std::size_t>(c.files * (c.namesEach - 1))) << c.what;
        for (const auto& note : host.notes)
            EXPECT_THAT(note.second, HasSubstr("linked: the file has")) << c.what;
    }
}

// Another program gives the file a second name after the run looked at it and
// before its first pass opened it: the held file tells of the name, and the
// file is treated as one found with it, its content left to the other name.
TEST_F(ShredderTest, ANameGivenToTheFileJustBeforeItsFirstPassKeepsTheContent)
{
    const std::string content(4096, 'k');
    const std::string path = dir.WriteFile("f", content);
    const std::string other = dir / "kept";
    AtStep(ShredStep::PassBegins, "f", 1, [&] { ASSERT_EQ(::link(path.c_str(), other.c_str()), 0); });

    EXPECT_TRUE(shredder.ShredFile(path, 3));

    ASSERT_TRUE(Exists(other)) << "the link was not made";
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadFileBytes(other), content);
    EXPECT_EQ(generator.State(), StateAfter(0)) << "bytes were generated for a file another name keeps";
    EXPECT_EQ(state.WipedCount, 0);
    EXPECT_EQ(host.notes, (std::vector<std::pair<std::string, std::string>>{
                              {path, "linked: the file has 1 other name, which keeps it; only this name was removed, "
                                     "nothing was overwritten"}}));
    EXPECT_TRUE(dialogs.Asked().empty());
}

} // namespace
} // namespace vz::test
