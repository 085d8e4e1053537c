// SPDX-License-Identifier: GPL-3.0-or-later
// The verdicts in the window: each row's tooltip and mark beside its status,
// a folder row's sum, the run's sum in the second status panel until the
// list changes, "Save run report..." in the list's context menu, and the
// stored "Verify" read for each run.

#include <QTest>

#include "AppFixture.h"
#include "app/StatusLabel.h"
#include "app/WindowRunView.h"
#include "platform/Files.h"
#include "support/FileRecords.h"
#include "wipelist/TListView.h"
#include "wipelist/WipeList.h"

#include <QIcon>

namespace vz::test {
namespace {

using Outcome = FileRecord::Outcome;

class RunVerdictTest : public AppTest {};

const std::string kDot = " \u00B7 ";
const std::string kConfirmation = "You will wipe files and can not be recovered, continue?";

// Records fed through the window's host as the engine feeds them, one entry
// after the other, each ended by its status as the run writes it.
TEST_F(RunVerdictTest, RowsTellTheirVerdictsBesideTheirStatuses)
{
    Windows w(dialogs, desktop, errors);
    WipeList& list = w.form1->List();
    WindowRunView& view = w.form1->RunView();
    EngineHost& host = w.form1->Host();
    const FileRecord proven = Record("/d/proven", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal);
    const struct {
        std::string caption;
        std::vector<FileRecord> records;
        bool linkedNote;  // the engine's note on a name whose file has others, before its record
        bool marked;
        std::string notes;  // the status cell's tooltip
    } rows[] = {
        {"/d/moved",
         {Record("/d/moved", Outcome::Shredded, OverwriteVerdict::Moved, ReadBackResult::Equal)},
         false, true,
         "/d/moved: moved, read back equal: the file system wrote the passes elsewhere (copy-on-write): the old "
         "bytes may remain on the disk"},
        {"/d/proven", {proven}, false, false, ""},
        {"/d/folder",
         {Record("/d/folder/a", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal),
          Record("/d/folder/b", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal),
          Record("/d/folder/c", Outcome::Shredded, OverwriteVerdict::Shared, ReadBackResult::Equal, "reflinked"),
          Record("/d/folder/d", Outcome::Kept, OverwriteVerdict::Linked, ReadBackResult::Skipped)},
         true, true,
         "4 files: 2 in place and read back" + kDot + "1 shared with another file or a snapshot" + kDot +
             "1 kept by other names\n/d/folder/c: shared, read back equal: reflinked\n/d/folder/d: linked: the file "
             "has 1 other name, which keeps it; only this name was removed, nothing was overwritten"},
        {"/d/all-proven", {Record("/d/all-proven/x", Outcome::Shredded, OverwriteVerdict::InPlace, ReadBackResult::Equal)},
         false, false, "1 file: 1 in place and read back"},
        {"/d/zero",
         {Record("/d/zero", Outcome::Shredded, OverwriteVerdict::None, ReadBackResult::Skipped, {}, 0)}, false, true,
         "/d/zero: none, read back skipped: no pass was made (cover times 0): the old bytes are still on the disk"},
    };
    for (const auto& row : rows)
        list.AddClassifiedEntry(row.caption);

    view.RunBegins();
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        for (const FileRecord& record : rows[i].records) {
            if (rows[i].linkedNote && record.outcome == Outcome::Kept)
                host.ReportNote(record.path, FileNote::Linked(1));
            host.ReportFile(record);
        }
        view.SetEntryStatus(i, "Deleted");
    }
    view.RunEnded(false);

    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].caption);
        const WipeListEntry* entry = list.ListView1()->Entry(i);
        EXPECT_EQ(entry->Status(), "Deleted");
        EXPECT_EQ(entry->Marked(), rows[i].marked);
        const QVariant mark = entry->data(1, Qt::DecorationRole);
        EXPECT_EQ(mark.isValid() && !mark.value<QIcon>().isNull(), rows[i].marked);
        const QVariant tip = entry->data(1, Qt::ToolTipRole);
        EXPECT_EQ(tip.isValid() ? tip.toString().toStdString() : std::string(), rows[i].notes);
        EXPECT_EQ(entry->data(0, Qt::ToolTipRole).toString().toStdString(),
                  rows[i].notes.empty() ? rows[i].caption : rows[i].caption + "\n" + rows[i].notes);
    }
    // In few words beside the run's summary, whole in its tooltip.
    EXPECT_EQ(w.form1->StatusPanel1->text().toStdString(),
              "4 read back" + kDot + "1 moved" + kDot + "1 shared" + kDot + "1 linked" + kDot + "1 not overwritten");
    EXPECT_EQ(w.form1->StatusPanel1->toolTip().toStdString(),
              "4 in place and read back" + kDot + "1 moved by the file system" + kDot +
                  "1 shared with another file or a snapshot" + kDot + "1 kept by other names" + kDot +
                  "1 not overwritten (0 passes)");
    // In the window as it opens, the run's summary beside it is seen whole,
    // and so is a sum of the usual few kinds; a longer one gives way to the
    // summary and is whole in its tooltip.
    view.SetStatusText("1,234 files were wiped. Stopped by user.");
    w.form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form1.get()));
    const auto laidOut = [] {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    };
    laidOut();
    EXPECT_EQ(w.form1->StatusPanel0->ShownText().toStdString(), w.form1->StatusPanel0->text().toStdString());
    w.form1->StatusPanel1->setText(QString::fromStdString("1,230 read back" + kDot + "4 moved"), "the sentence");
    laidOut();
    EXPECT_EQ(w.form1->StatusPanel0->ShownText().toStdString(), w.form1->StatusPanel0->text().toStdString());
    EXPECT_EQ(w.form1->StatusPanel1->ShownText().toStdString(), w.form1->StatusPanel1->text().toStdString());
    EXPECT_EQ(w.form1->StatusPanel1->toolTip(), "the sentence");

    // The next run's status of a row leaves no old mark behind; the run's sum
    // stays until the list changes.
    view.RunBegins();
    view.SetEntryStatus(0, "Failed");
    view.RunEnded(false);
    EXPECT_FALSE(list.ListView1()->Entry(0)->Marked());
    EXPECT_FALSE(list.ListView1()->Entry(0)->data(1, Qt::ToolTipRole).isValid());
    w.form1->StatusPanel1->setText("the last run's sum");
    list.AddClassifiedEntry("/d/new");
    EXPECT_EQ(w.form1->StatusPanel1->text(), "");
    EXPECT_TRUE(dialogs.Asked().empty());
}

// The item is there only once a run has ended; it writes the run report
// through the save picker, and a place it cannot write to is told in a box.
TEST_F(RunVerdictTest, SaveRunReportWritesTheLastRunsReport)
{
    TempDir dir;
    const std::string a = dir.WriteFile("a", "aaa");
    const std::string b = dir.WriteFile("b", "bbbbbb");
    const std::string folder = dir.MakeDir("folder");
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form1->show();
    w.form1->List().AddClassifiedEntry(a);
    w.form1->List().AddClassifiedEntry(b);
    auto saveEnabled = [&] {
        emit w.form1->ListView1->customContextMenuRequested(QPoint(1, 1));
        const bool enabled = w.form1->SaveRunReport1->isEnabled();
        w.form1->PopupMenu1->close();
        return enabled;
    };
    EXPECT_FALSE(saveEnabled());

    dialogs.AnswerBox(IDOK);
    w.form1->SpeedButton1->click();
    ASSERT_FALSE(FileExists(a));
    EXPECT_TRUE(saveEnabled());

    const std::string report = dir / "run.jsonl";
    dialogs.AnswerSaveFile(report);
    dialogs.AnswerSaveFile("");
    dialogs.AnswerSaveFile(folder);
    dialogs.AnswerBox(IDOK);
    for (int i = 0; i < 3; ++i)
        w.form1->SaveRunReport1->trigger();

    const std::string text = ReadFileBytes(report);
    EXPECT_EQ(text, w.form1->LastRunReport().Text());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find("{\"path\": \"" + a + "\", \"size\": 3, \"passes\": 3, \"outcome\": \"shredded\""),
              std::string::npos)
        << text;
    const AskedBox picker{"SaveFile", home.Path() + "/run-report.jsonl", "Save run report", 0};
    EXPECT_EQ(dialogs.Asked(),
              (std::vector<AskedBox>{Box(kConfirmation, "Confirmation", 0x2121), picker, picker, picker,
                                     Box("The run report could not be saved as \"" + folder + "\": it is a folder.",
                                         "Save run report", 0x2030)}));
    EXPECT_TRUE(DirectoryExists(folder));
}

// "Verify" is read afresh for every run: only a stored 0 turns the read-back off.
TEST_F(RunVerdictTest, StoredVerifyIsReadForEachRun)
{
    TempDir dir;
    Windows w(dialogs, desktop, errors);
    w.FinishStartup();
    w.form2->CheckBox1->setChecked(false);  // no confirmation asked
    const struct {
        const char* what;
        std::optional<RegValue> stored;
        bool verify;
    } cases[] = {
        {"nothing stored", std::nullopt, true},
        {"0", DwordValue(0), false},
        {"1", DwordValue(1), true},
        {"a text", TextValue("0"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored)
            Store("Verify", *c.stored);
        const std::string file = dir.WriteFile(c.what, "x");
        w.form1->List().Clear1Click();
        w.form1->List().AddClassifiedEntry(file);
        w.form1->EngineShredder().SetVerify(!c.verify);
        w.form1->SpeedButton1->click();
        EXPECT_FALSE(FileExists(file));
        EXPECT_EQ(w.form1->EngineShredder().Verify(), c.verify);
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

} // namespace
} // namespace vz::test
