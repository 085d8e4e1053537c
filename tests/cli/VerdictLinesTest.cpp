// SPDX-License-Identifier: GPL-3.0-or-later
// What vzshred says of each file's verdict, from records fed through its host
// as the engine feeds them: the one line on stderr for a file gone without
// proof, the verdict on the -v line, the exit status under
// --require-in-place; and the stored "Verify" value as vzshred reads it.

#include "cli/CliHost.h"
#include "cli/Reporter.h"
#include "cli/StoredCoverTimes.h"
#include "support/FileRecords.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace vz::cli {
namespace {

using Outcome = FileRecord::Outcome;
using test::Record;

// One run of the reporter over a listed path: the records are fed in order, then stdout and stderr
// are compared exactly, an empty string meaning nothing may be printed.
struct LinesCase {
    const char* name;
    std::string listed;                // the path given on the command line
    std::vector<FileRecord> records;   // what the engine tells of its files
    Verbosity verbosity;
    bool verify;
    std::string err, out;
    bool notInPlace;                   // --require-in-place would exit 1
};

// Overwritten in place and read back equal: nothing at normal verbosity, and notInPlace stays
// false.
const FileRecord kProven = Record("/d/a", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal);
const FileRecord kMoved = Record("/d/b", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal);
// Printed at normal and verbose level but not under Quiet, and for a folder in addition to the
// folder's summary on stdout.
const std::string kMovedLine = "vzshred: /d/b: shredded, but the file system wrote the passes elsewhere "
                               "(copy-on-write): the old bytes may remain on the disk\n";

// Rows worth noting: with verify off a skipped read-back goes unmentioned, zero passes and a kept
// linked name print nothing yet still count as not in place, names are shell-quoted and reasons
// escaped, and a folder's -v line sums its files by verdict.
const LinesCase kLinesCases[] = {
    {"ProvenFileSaysNothing", "/d/a", {kProven}, Verbosity::Normal, true, "", "", false},
    {"ProvenFileVerbose", "/d/a", {kProven}, Verbosity::Verbose, true, "",
     "vzshred: /d/a: shredded (in-place, read back equal)\n", false},
    {"MovedFileGetsItsLine", "/d/b", {kMoved}, Verbosity::Normal, true, kMovedLine, "", true},
    {"MovedFileQuiet", "/d/b", {kMoved}, Verbosity::Quiet, true, "", "", true},
    {"MovedFileVerbose", "/d/b", {kMoved}, Verbosity::Verbose, true, kMovedLine,
     "vzshred: /d/b: shredded (moved, read back equal)\n", true},
    {"TheEnginesReasonIsTold", "/d/c",
     {Record("/d/c", Outcome::Shredded, OverwriteVerdict::Shared, ReadBackResult::Equal, "2 of 3 extents shared")},
     Verbosity::Normal, true, "vzshred: /d/c: shredded, but 2 of 3 extents shared\n", "", true},
    {"NotReadBackIsTold", "/d/r",
     {Record("/d/r", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Skipped)}, Verbosity::Normal, true,
     "vzshred: /d/r: shredded, but overwritten in place, but not read back from the disk\n", "", false},
    {"NotReadBackByChoiceIsNotTold", "/d/r",
     {Record("/d/r", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Skipped)}, Verbosity::Normal,
     false, "", "", false},
    {"ZeroPassesWereWarnedOfBefore", "/d/z",
     {Record("/d/z", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 0)}, Verbosity::Normal,
     true, "", "", true},
    {"NamesAreQuotedAndReasonsEscaped", "/d/x\ny",
     {Record("/d/x\ny", Outcome::Shredded, OverwriteVerdict::Unchecked, ReadBackResult::Skipped, "tmpfs\x1b[2J")},
     Verbosity::Normal, true, "vzshred: '/d/x'$'\\n''y': shredded, but tmpfs\\033[2J\n", "", true},
    {"FolderSumsItsFiles", "/d", {kProven, kProven, kMoved}, Verbosity::Verbose, true, kMovedLine,
     "vzshred: /d: shredded (2 in place and read back \u00B7 1 moved by the file system)\n", true},
    {"LinkedNameIsNotInPlace", "/d/l",
     {Record("/d/l", Outcome::Kept, OverwriteVerdict::Linked, ReadBackResult::Skipped)}, Verbosity::Normal, true, "",
     "", true},
};

class VerdictLines : public ::testing::TestWithParam<LinesCase> {};

// Drives the reporter in the order BeginPath, one ReportFile per record, EndPath, Done, capturing
// both streams around the whole sequence.
TEST_P(VerdictLines, TellWhatCannotBeProven)
{
    const LinesCase& c = GetParam();
    EngineState state;
    Reporter reporter(c.verbosity, false);
    CliHost host(state, 3, c.verify, reporter);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    reporter.BeginPath(c.listed);
    for (const FileRecord& record : c.records)
        host.ReportFile(record);
    reporter.EndPath();
    reporter.Done(c.listed);
    // Flushes stdout so lines still in its buffer are part of the captured text.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, c.err);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(host.NotInPlaceSeen(), c.notInPlace);
    EXPECT_FALSE(reporter.FailureSeen()) << "a file that is gone is no failure";
    // Ends the report before reading its tally; every record fed, kept or shredded, counts as one
    // file.
    host.Report().End(false);
    EXPECT_EQ(host.Report().Tally().Files(), c.records.size());
}

INSTANTIATE_TEST_SUITE_P(Table, VerdictLines, ::testing::ValuesIn(kLinesCases),
                         [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

// Each failure the engine tells has one object in the report: a regular
// file's own record (told after its failure), else one of the failure's own
// (a folder at once, a link or listed path once the next thing is told).
TEST(CliHostReport, EveryFailureHasOneObject)
{
    // The calls interleave failures and records as the comment above describes, so the order of
    // objects in the report, not only their count, is checked.
    EngineState state;
    Reporter reporter(Verbosity::Quiet, false);
    CliHost host(state, 3, true, reporter);
    host.Report().Begin();
    FileRecord busy = Record("/d/busy", Outcome::Failed, OverwriteVerdict::None, ReadBackResult::Skipped);
    busy.failure = "cannot open: in use.";

    host.Failed({"/d/busy", false, FailedStep::InUse, 0, "cannot open: in use.", {}});
    // Follows its own failure, so the report holds one object for /d/busy rather than a failure
    // object and a record object.
    host.ReportFile(busy);
    host.Failed({"/d/sub", true, FailedStep::RemoveFolder, ENOTEMPTY, "cannot remove the folder.", {}});
    host.Failed({"/d/link", false, FailedStep::Delete, EPERM, "cannot delete.", {}});
    // A record told after the /d/link failure, which makes the link's object come out before the
    // one for /d/a.
    host.ReportFile(kProven);
    // An empty message: the expected list shows the object then carries the reason "is using or
    // cannot be removed".
    host.Failed({"/d/last", false, FailedStep::Open, ENOENT, "", {}});
    // Nothing is told after /d/last, so ending the report is what brings out its object.
    host.EndReport(false);

    std::vector<std::string> objects;  // path outcome: reason
    // Captures path, outcome and reason from each line, relying on those keys coming in that order
    // within one line.
    const std::regex object(R"re(^\{"path": "([^"]*)".*"outcome": "([a-z]*)".*"reason": "([^"]*)")re");
    for (const std::string& line : test::Lines(host.Report().Text())) {
        std::smatch found;
        if (std::regex_search(line, found, object))
            objects.push_back(found[1].str() + " " + found[2].str() + ": " + found[3].str());
    }
    EXPECT_EQ(objects, (std::vector<std::string>{"/d/busy failed: cannot open: in use.",
                                                 "/d/sub failed: cannot remove the folder.",
                                                 "/d/link failed: cannot delete.", "/d/a shredded: ",
                                                 "/d/last failed: is using or cannot be removed"}));
}

TEST(StoredVerify, OnlyAStoredZeroTurnsTheReadBackOff)
{
    // Header and section line of the store text format that ReadStoredVerify reads; each case
    // appends its value lines to it.
    const std::string key = "WINE REGISTRY Version 2\n\n[HKEY_CURRENT_USER\\\\Software\\\\Harrowmede\\\\dovizovi]\n";
    const struct {
        const char* what;
        std::string store;  // empty: no store file
        bool verify;
    } cases[] = {
        {"no store", "", true},
        {"no value", key, true},
        {"0", key + "\"Verify\"=dword:00000000\n", false},
        {"1", key + "\"Verify\"=dword:00000001\n", true},
        {"any other number", key + "\"Verify\"=dword:00000007\n", true},
        {"a text", key + "\"Verify\"=\"0\"\n", true},
        {"an unparsable store", "not a store\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store per case, so a value written for one case never leaks into the next.
        test::TempRegistry store;
        if (!c.store.empty())
            store.WriteText(c.store);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ReadStoredVerify(), c.verify);
        ::testing::internal::GetCapturedStderr();
    }
}

} // namespace
} // namespace vz::cli
