// SPDX-License-Identifier: GPL-3.0-or-later
// The run report and the words for the verdicts: the exact JSON of each kind
// of file record, names that are not UTF-8, the closing object, the one
// sentence that sums a run, and the report written beside links and
// folders. A real run on a temporary folder gives one record for every
// regular file it handled.

#include "engine/ShredderFixture.h"
#include "engine/report/JsonText.h"
#include "engine/report/RunReport.h"
#include "engine/report/VerdictTally.h"
#include "engine/report/VerdictWords.h"
#include "support/FileRecords.h"
#include "platform/Text.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace vz::test {
namespace {

using Outcome = FileRecord::Outcome;

// Each line is a JSON object of its own, as a script reads it.
QJsonObject Parsed(const std::string& line)
{
    // The error is zero-initialised so its code reads NoError unless fromJson reports a problem;
    // the line that failed is streamed into each message.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot stop a function that returns a value;
    // a line that does not parse still yields an empty object, so the caller's checks go on and
    // fail on their own.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    return document.object();
}

TEST(JsonText, StringsAreEscapedAndNeverInvalid)
{
    const struct {
        std::string text, json;
    } cases[] = {
        {"/tmp/a b.txt", "\"/tmp/a b.txt\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        {std::string("x\x01y\x1f", 4) + "\x7f", "\"x\\u0001y\\u001f\x7f\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x92", "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x92\""},
        {"latin1 \xFC.txt", "\"latin1 \\ufffd.txt\""},
        {"cut \xE2\x82", "\"cut \\ufffd\\ufffd\""},
        {"overlong \xC0\xAF", "\"overlong \\ufffd\\ufffd\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
        {"above \xF4\x90\x80\x80", "\"above \\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        // The input is streamed into the message, so a failure names the case.
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
        // A JSON reader takes it, and a UTF-8 name comes back exactly.
        const QJsonObject object = Parsed("{\"v\": " + c.json + "}");
        if (IsUtf8(c.text)) {
            // QFile::encodeName turns the parsed QString back into bytes for the comparison with
            // the input.
            EXPECT_EQ(QFile::encodeName(object["v"].toString()).toStdString(), c.text);
        }
    }
    // JsonHex writes each byte as two lowercase hex digits with no separator, so three bytes,
    // including the non-UTF-8 0xFF, give six digits.
    EXPECT_EQ(JsonHex("/a\xFF"), "\"2f61ff\"");
    // JsonTime takes milliseconds since the Unix epoch and writes a UTC ISO 8601 time with three
    // fractional digits and a Z suffix; 0 gives the epoch itself.
    EXPECT_EQ(JsonTime(1797518405123), "\"2026-12-17T14:40:05.123Z\"");
    EXPECT_EQ(JsonTime(0), "\"1970-01-01T00:00:00.000Z\"");
}

// Each case pins the full line, with key order and spacing, so scripts and diffs see the same
// text. An empty reason is written as "" rather than left out. pathBytes appears only when the
// path is not valid UTF-8, as in the last case.
TEST(RunReport, EachFileIsOneObjectWithTheFixedNamesAndValues)
{
    // Going by the expected lines, Record fills size 4096 and 3 passes by default; the fifth
    // argument lands in reason and the sixth in passes.
    FileRecord linked = Record("/d/linked", Outcome::Kept, OverwriteVerdict::Linked, ReadBackResult::Skipped, {}, 3);
    // otherNames is copied into the line as given.
    linked.otherNames = 2;
    FileRecord busy = Record("/d/busy", Outcome::Failed, OverwriteVerdict::None, ReadBackResult::Skipped);
    // The failure text becomes the reason, as the busy case shows. The locked case has the same
    // verdict and no failure text, and its reason stays empty.
    busy.failure = "cannot open: the file is open in another program.";
    // A given reason stands as written. When none is given, the report supplies fixed words for an
    // unchecked overwrite, a differing read-back, a linked file and zero passes. The other records
    // keep an empty reason.
    const struct {
        FileRecord record;
        std::string line;
    } cases[] = {
        {Record("/d/ok", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal),
         R"({"path": "/d/ok", "size": 4096, "passes": 3, "outcome": "shredded", "overwrite": "in-place", )"
         R"("readBack": "equal", "reason": "", "otherNames": 0})"},
        {Record("/d/cow", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal, "moved on btrfs"),
         R"({"path": "/d/cow", "size": 4096, "passes": 3, "outcome": "shredded", "overwrite": "moved", )"
         R"("readBack": "equal", "reason": "moved on btrfs", "otherNames": 0})"},
        {Record("/d/tmpfs", Outcome::Shredded, OverwriteVerdict::Unchecked, ReadBackResult::Skipped),
         R"({"path": "/d/tmpfs", "size": 4096, "passes": 3, "outcome": "shredded", "overwrite": "unchecked", )"
         R"("readBack": "skipped", "reason": "the file system gives no map of where the bytes go: nothing can be )"
         R"(claimed", "otherNames": 0})"},
        {Record("/d/bad", Outcome::Failed, OverwriteVerdict::InPlace, ReadBackResult::Differs),
         R"({"path": "/d/bad", "size": 4096, "passes": 3, "outcome": "failed", "overwrite": "in-place", )"
         R"("readBack": "differs", "reason": "the disk gave back other bytes than the last pass wrote", )"
         R"("otherNames": 0})"},
        {Record("/d/half", Outcome::Stopped, OverwriteVerdict::Journaled, ReadBackResult::Skipped, "data=journal"),
         R"({"path": "/d/half", "size": 4096, "passes": 3, "outcome": "stopped", "overwrite": "journaled", )"
         R"("readBack": "skipped", "reason": "data=journal", "otherNames": 0})"},
        {linked,
         R"({"path": "/d/linked", "size": 4096, "passes": 3, "outcome": "kept", "overwrite": "linked", )"
         R"("readBack": "skipped", "reason": "other names hold the same data: it was not overwritten", )"
         R"("otherNames": 2})"},
        {Record("/d/zero", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 0),
         R"({"path": "/d/zero", "size": 4096, "passes": 0, "outcome": "shredded", "overwrite": "none", )"
         R"("readBack": "skipped", "reason": "no pass was made (cover times 0): the old bytes are still on the )"
         R"(disk", "otherNames": 0})"},
        {Record("/d/locked", Outcome::Failed, OverwriteVerdict::None, ReadBackResult::Skipped),
         R"({"path": "/d/locked", "size": 4096, "passes": 3, "outcome": "failed", "overwrite": "none", )"
         R"("readBack": "skipped", "reason": "", "otherNames": 0})"},
        {busy,
         R"({"path": "/d/busy", "size": 4096, "passes": 3, "outcome": "failed", "overwrite": "none", )"
         R"("readBack": "skipped", "reason": "cannot open: the file is open in another program.", "otherNames": 0})"},
        {Record("/d/\xFCml\"\n", Outcome::Shredded, OverwriteVerdict::Shared, ReadBackResult::Equal, "reflink"),
         R"({"path": "/d/\ufffdml\"\n", "size": 4096, "passes": 3, "outcome": "shredded", "overwrite": "shared", )"
         R"("readBack": "equal", "reason": "reflink", "otherNames": 0, "pathBytes": "2f642ffc6d6c220a"})"},
    };
    for (const auto& c : cases) {
        // A fresh report per case, so its text holds exactly one record line. No closing object is
        // written without End.
        RunReport report;
        report.Begin();
        report.Add(c.record);
        // One object, ended by a single newline: the report is JSON Lines.
        EXPECT_EQ(report.Text(), c.line + "\n");
        const QJsonObject object = Parsed(c.line);
        // The outcome word in the JSON matches Name for the enum value, so both use one spelling.
        EXPECT_EQ(object["outcome"].toString().toStdString(), Name(c.record.outcome));
    }
}

TEST(RunReport, TheClosingObjectSumsTheRun)
{
    RunReport report;
    // Fixed time points make the closing times exact: the end is 5123 ms after the start, and the
    // expected strings differ by 5.123 seconds.
    report.Begin(RunReport::Clock::time_point(std::chrono::milliseconds(1797518400000)));
    report.Add(Record("/a", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal));
    report.Add(Record("/b", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal));
    report.Add(Record("/c", Outcome::Stopped, OverwriteVerdict::Moved, ReadBackResult::Skipped));
    // Adding records does not end the report; only End does.
    EXPECT_FALSE(report.Ended());
    // The first argument becomes "stopped": true in the closing object.
    report.End(true, RunReport::Clock::time_point(std::chrono::milliseconds(1797518405123)));

    const std::vector<std::string> lines = Lines(report.Text());
    // Three file lines plus the closing object.
    ASSERT_EQ(lines.size(), 4u);
    // The counts trace from the three records: 2 shredded and 1 stopped; 1 in-place and 2 moved; 2
    // equal and 1 skipped. Every key of each group appears even at zero. The summary names only
    // the two shredded files, so the stopped record is not in it: "1 in place and read back" and
    // "1 moved", joined by a middle dot.
    EXPECT_EQ(lines[3],
              R"({"start": "2026-12-17T14:40:00.000Z", "end": "2026-12-17T14:40:05.123Z", "program": "Vevi Zarivoz", )"
              R"("version": ")" VZ_TEST_VERSION R"(", "stopped": true, "files": 3, )"
              R"("outcome": {"shredded": 2, "failed": 0, "stopped": 1, "kept": 0}, )"
              R"("overwrite": {"none": 0, "in-place": 1, "moved": 2, "shared": 0, "encoded": 0, "unchecked": 0, )"
              R"("journaled": 0, "linked": 0, "no data": 0}, "readBack": {"skipped": 1, "equal": 2, "differs": 0}, )"
              "\"summary\": \"1 in place and read back \u00B7 1 moved by the file system\"}");
    // Every line, not only the last, must parse as a JSON object on its own.
    for (const std::string& line : lines)
        Parsed(line);

    // Clear drops both the lines and the ended state, so the same report can be begun again.
    report.Clear();
    EXPECT_FALSE(report.Ended());
    EXPECT_EQ(report.Text(), "");
}

TEST(VerdictTally, OneSentenceNamesWhatEachFileCameTo)
{
    // The cases show the tally's rules. An empty tally gives empty texts and counts as all proven.
    // Parts come in a fixed order, and parts with zero are left out. Failed and stopped records
    // add nothing to either text. A shredded record with verdict None and nonzero passes claims
    // nothing and leaves AllProven true. Only in-place-and-read-back-equal files keep AllProven
    // true; the moved file in the fourth case alone makes it false.
    const struct {
        const char* what;
        std::vector<FileRecord> records;
        std::string sentence;
        bool allProven;
        std::string brief;
    } cases[] = {
        {"nothing", {}, "", true, ""},
        {"proven",
         std::vector<FileRecord>(1204, Record("/p", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal)),
         "1,204 in place and read back", true, "1,204 read back"},
        {"every kind, in the sentence's order",
         {Record("/1", Outcome::Failed, OverwriteVerdict::InPlace, ReadBackResult::Differs),
          Record("/2", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 0),
          Record("/3", Outcome::Kept, OverwriteVerdict::Linked, ReadBackResult::Skipped),
          Record("/4", Outcome::Shredded, OverwriteVerdict::Unchecked, ReadBackResult::Skipped),
          Record("/5", Outcome::Shredded, OverwriteVerdict::Encoded, ReadBackResult::Equal),
          Record("/6", Outcome::Shredded, OverwriteVerdict::Shared, ReadBackResult::Equal),
          Record("/7", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal),
          Record("/8", Outcome::Shredded, OverwriteVerdict::Journaled, ReadBackResult::Equal),
          Record("/9", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Skipped),
          Record("/0", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal)},
         "1 in place and read back \u00B7 1 in place, not read back \u00B7 1 in place, with copies in the journal "
         "\u00B7 1 moved by the file system \u00B7 1 shared with another file or a snapshot \u00B7 1 compressed or "
         "encrypted by the file system \u00B7 1 unchecked (no map from the file system) \u00B7 1 kept by other "
         "names \u00B7 1 not overwritten (0 passes) \u00B7 1 read back different",
         false,
         "1 read back \u00B7 1 not read back \u00B7 1 journaled \u00B7 1 moved \u00B7 1 shared \u00B7 1 encoded "
         "\u00B7 1 unchecked \u00B7 1 linked \u00B7 1 not overwritten \u00B7 1 read back different"},
        {"failures and stops are the statuses' to tell",
         {Record("/f", Outcome::Failed, OverwriteVerdict::Moved, ReadBackResult::Skipped),
          Record("/s", Outcome::Stopped, OverwriteVerdict::InPlace, ReadBackResult::Skipped),
          Record("/m", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal)},
         "1 moved by the file system", false, "1 moved"},
        {"passes the engine did not judge claim nothing",
         {Record("/u", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 3)}, "", true, ""},
    };
    for (const auto& c : cases) {
        // Each failure is tagged with the case's description.
        SCOPED_TRACE(c.what);
        VerdictTally tally;
        for (const FileRecord& record : c.records)
            tally.Add(record);
        EXPECT_EQ(tally.Sentence(), c.sentence);
        // Brief names the same parts in the same order as Sentence, with shorter words.
        EXPECT_EQ(tally.Brief(), c.brief);
        EXPECT_EQ(tally.AllProven(), c.allProven);
    }
    // GroupedCount puts a comma every three digits from the right: 12345678 becomes 12,345,678,
    // and numbers under 1000 are unchanged.
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(1000), "1,000");
    EXPECT_EQ(GroupedCount(12345678), "12,345,678");
}

TEST(VerdictWords, OnlyAFileGoneWithoutProofIsWorthTelling)
{
    // verify says whether read-back was asked for. In place without read-back is worth telling
    // only when it was asked for. A moved file is told with or without read-back. Zero passes is
    // told. A proven file, verdict None with nonzero passes, failed files and kept files are not
    // told.
    const struct {
        FileRecord record;
        bool verify;
        bool worth;
    } cases[] = {
        {Record("/p", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal), true, false},
        {Record("/m", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal), true, true},
        {Record("/r", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Skipped), true, true},
        {Record("/r", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Skipped), false, false},
        {Record("/m", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Skipped), false, true},
        {Record("/0", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 0), true, true},
        {Record("/u", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 3), true, false},
        {Record("/f", Outcome::Failed, OverwriteVerdict::Moved, ReadBackResult::Skipped), true, false},
        {Record("/k", Outcome::Kept, OverwriteVerdict::Linked, ReadBackResult::Skipped), true, false},
    };
    // The message names the path and the verdict of a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(WorthTelling(c.record, c.verify), c.worth) << c.record.path << " " << VerdictName(c.record.verdict);
    // VerdictName gives the overwrite word, then "read back" and the read-back word.
    EXPECT_EQ(VerdictName({OverwriteVerdict::Moved, ReadBackResult::Equal, {}}), "moved, read back equal");
}

class RunReportFile : public ::testing::Test {
protected:
    // Each test gets a finished report: one record plus a closing object with stopped false.
    RunReportFile()
    {
        report.Begin();
        report.Add(Record("/x", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal));
        report.End(false);
    }
    TempDir dir;
    RunReport report;
};

TEST_F(RunReportFile, IsWrittenWholeForItsOwnerAndReplacesAnOlderOne)
{
    // A file already at the path is replaced whole, not appended to.
    const std::string path = dir.WriteFile("run.jsonl", "an older report");
    // nullopt means written. On a refusal, Write returns the reason as text, as the next test
    // shows.
    EXPECT_EQ(report.Write(path), std::nullopt);
    EXPECT_EQ(ReadFileBytes(path), report.Text());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission and special bits, so the file is exactly owner read and write,
    // with nothing else set.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RunReportFile, IsNeverWrittenThroughOrOverALinkNorOverAFolder)
{
    // The link's target holds text the refusal must leave untouched.
    const std::string target = dir.WriteFile("target", "someone else's file");
    const std::string link = dir / "link.jsonl";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string folder = dir.MakeDir("folder");
    // Unwritable and Write give the same words for each refused path, so a check before a run
    // predicts the reason at write time.
    const struct {
        std::string path, why;
    } cases[] = {
        {link, "it is a symbolic link: a report is never written through or over one"},
        {folder, "it is a folder"},
        {dir / "missing/run.jsonl", "its folder does not exist"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunReport::Unwritable(c.path), c.why) << c.path;
        EXPECT_EQ(report.Write(c.path), c.why) << c.path;
    }
    // Neither the target's content nor the link itself changed.
    EXPECT_EQ(ReadFileBytes(target), "someone else's file");
    char buffer[256] = {};
    // readlink does not NUL-terminate, so the buffer leaves a spare byte. The returned length
    // equals the target path's length only if the link still points there.
    EXPECT_EQ(::readlink(link.c_str(), buffer, sizeof buffer - 1), static_cast<ssize_t>(target.size()));
    // A new name in an existing folder is writable.
    EXPECT_EQ(RunReport::Unwritable(dir / "new.jsonl"), std::nullopt);
}

// The window's and vzshred's host, keeping what the engine told of each file.
class RecordingHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    RunReport report;
    // Each record the engine hands the host is added to the report, in the order given.
    void ReportFile(const FileRecord& record) override { report.Add(record); }
};

TEST(RunReportOfARun, HoldsEveryRegularFileOnceAndTheClosingObject)
{
    TempDir dir;
    const std::string folder = dir.MakeDir("tree");
    // Three regular files, one empty and one with a newline in its name, plus a link and a FIFO.
    // The link and FIFO must add no record.
    dir.WriteFile("tree/a", "aaaa");
    dir.WriteFile("tree/sub/b", std::string(10000, 'b'));
    dir.WriteFile("tree/sub/c\nd", "");
    ASSERT_EQ(::symlink("a", (dir / "tree/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "tree/fifo").c_str(), 0600), 0);
    const std::string single = dir.WriteFile("single", "one");

    ScriptedDialogs dialogs;
    RecordingHost host(dialogs);
    EngineState state;
    ByteGenerator generator;
    Shredder shredder(host, state, generator);
    state.Wiping = true;
    // Begin before any file, and End after both shred calls, so the record lines come first and
    // the closing object last.
    host.report.Begin();
    EXPECT_TRUE(shredder.ShredFolder(folder));
    EXPECT_TRUE(shredder.ShredFile(single, 2));
    host.report.End(false);

    const std::vector<std::string> lines = Lines(host.report.Text());
    // Four regular files plus the closing object; the link and FIFO add no lines.
    ASSERT_EQ(lines.size(), 5u) << host.report.Text();
    // Keyed by path, so the check does not depend on the order the records came in.
    std::map<std::string, std::pair<qint64, int>> files;  // path: (size, passes)
    for (std::size_t i = 0; i < 4; ++i) {
        const QJsonObject object = Parsed(lines[i]);
        EXPECT_EQ(object["outcome"].toString(), "shredded");
        // Bytes from the parsed path are compared with the created paths, the newline name
        // included.
        files[QFile::encodeName(object["path"].toString()).toStdString()] = {
            object["size"].toInteger(), object["passes"].toInt()};
    }
    // The files under the folder show 3 passes; the single file shows the 2 it was given. Sizes
    // match the contents, 0 for the empty file.
    EXPECT_EQ(files, (std::map<std::string, std::pair<qint64, int>>{{dir / "tree/a", {4, 3}},
                                                                     {dir / "tree/sub/b", {10000, 3}},
                                                                     {dir / "tree/sub/c\nd", {0, 3}},
                                                                     {single, {3, 2}}}));
    const QJsonObject closing = Parsed(lines[4]);
    EXPECT_EQ(closing["files"].toInt(), 4);
    EXPECT_EQ(closing["outcome"].toObject()["shredded"].toInt(), 4);
    EXPECT_FALSE(closing["stopped"].toBool());
    // The closing object carries no path, which sets it apart from the file records.
    EXPECT_FALSE(closing.contains("path"));
}

} // namespace
} // namespace vz::test
