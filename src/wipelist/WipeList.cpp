// SPDX-License-Identifier: GPL-3.0-or-later
#include "wipelist/WipeList.h"

#include <optional>

#include <QAbstractButton>
#include <QCollator>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <utility>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "platform/Translate.h"
#include "wipelist/DefaultListFile.h"

namespace vz {

namespace {

// Holds back painting while many rows change at once, and lets it go again
// even when the change ends with an error.
class UpdateBatch {
public:
    // Records whether painting was on before turning it off and restores that state rather than
    // forcing it on, so a batch opened while painting is already held back leaves it held back
    // when it ends.
    explicit UpdateBatch(QWidget* widget) : widget_(widget), wasEnabled_(widget->updatesEnabled())
    {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdateBatch() { widget_->setUpdatesEnabled(wasEnabled_); }
    UpdateBatch(const UpdateBatch&) = delete;
    UpdateBatch& operator=(const UpdateBatch&) = delete;

private:
    QWidget* widget_;
    bool wasEnabled_;
};

// Sets the flag for the guard's lifetime and puts back its earlier value, not false, so the flag
// stays set until the outermost guard ends, even when the guarded step throws.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = old_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool old_;
};

// The file manager does not share our current directory, so a relative
// caption is made absolute against it before it leaves the process.
std::string Absolute(const std::string& path)
{
    // Examples: "docs/a.txt" with current folder "/home/u" gives "/home/u/docs/a.txt", and with
    // "/" gives "/docs/a.txt" with no doubled slash. When the current folder cannot be found
    // (empty), the relative path goes out unchanged.
    if (!path.empty() && path.front() == '/')
        return path;
    const std::string current = GetCurrentDir();
    if (current.empty())
        return path;
    return current.back() == '/' ? current + path : current + "/" + path;
}

} // namespace

WipeList::WipeList(TListView* listView1, QAbstractButton* speedButton2, Dialogs& dialogs, Desktop& desktop,
                   std::function<bool()> isWiping, QObject* parent)
    : QObject(parent),
      listView1_(listView1),
      speedButton2_(speedButton2),
      dialogs_(dialogs),
      desktop_(desktop),
      isWiping_(std::move(isWiping))
{
    // Only ListView1SelectItem turns Remove on again, and only for selection changes made while
    // rearranging_ is false.
    speedButton2_->setEnabled(false);
    connect(listView1_, &QTreeWidget::itemSelectionChanged, this, &WipeList::ListView1SelectItem);
    connect(listView1_, &TListView::MouseDown, this, &WipeList::ListView1MouseDown);
    connect(listView1_, &TListView::FilesDropped, this, &WipeList::ListView1DragDrop);
}

int WipeList::Count() const { return listView1_->Count(); }

std::string WipeList::Caption(int row) const { return listView1_->Entry(row)->Caption(); }

std::string WipeList::Status(int row) const { return listView1_->Entry(row)->Status(); }

void WipeList::SetStatus(int row, const std::string& status) { listView1_->Entry(row)->SetStatus(status); }

void WipeList::SetNotes(int row, const std::string& notes) { listView1_->Entry(row)->SetNotes(notes); }
void WipeList::SetMarked(int row, bool marked) { listView1_->Entry(row)->SetMarked(marked); }

std::vector<std::string> WipeList::Captions() const
{
    std::vector<std::string> captions;
    const int count = Count();
    captions.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        captions.push_back(Caption(row));
    return captions;
}

bool WipeList::Contains(const std::string& path) const
{
    const int count = Count();
    for (int row = 0; row < count; ++row) {
        // A linear scan that compares bytes exactly, so paths that differ only in case or in a
        // trailing slash count as different entries.
        if (listView1_->Entry(row)->Caption() == path)
            return true;
    }
    return false;
}

void WipeList::Append(const std::string& path, const std::string& status)
{
    // The view takes ownership of the new row. Row order is append order until Sort1Click reorders
    // it.
    listView1_->addTopLevelItem(new WipeListEntry(path, status));
}

void WipeList::RemoveAll()
{
    // clear() can emit itemSelectionChanged. The guard keeps ListView1SelectItem from enabling
    // Remove for that change.
    FlagGuard rearranging(rearranging_);
    listView1_->clear();
}

void WipeList::SpeedButton5Click()
{
    if (isWiping_())
        return;

    TRegistry registry;
    registry.RootKey = RootKey::HKEY_CURRENT_USER;
    registry.Access = KEY_ALL_ACCESS;
    // The key is opened before any dialog, so a settings store that cannot be opened raises before
    // the user picks anything.
    registry.OpenKey(kSettingsKeyFromRoot, true);

    std::string initialDir;
    if (registry.ValueExists("LastDir")) {
        const std::string lastDir = registry.ReadString("LastDir");
        // A stored folder that no longer exists is ignored, and the dialog opens with an empty
        // initial folder.
        if (DirectoryExists(lastDir))
            initialDir = lastDir;
    }

    const std::vector<std::string> files = dialogs_.OpenFiles(initialDir);
    // A cancelled dialog appends nothing and leaves "LastDir" as it was.
    if (files.empty())
        return;

    for (const std::string& file : files) {
        // Each Append is visible to the next Contains, so a path chosen twice in one dialog is
        // added only once.
        if (!Contains(file))
            Append(file, _("File"));
    }
    // Written after the entries were appended, so a failing write raises with the new rows already
    // in the list.
    registry.WriteString("LastDir", ExtractFilePath(files.front()));
}

void WipeList::SpeedButton6Click()
{
    if (isWiping_())
        return;
    const std::string path = BrowseFolder(_("Add a folder to the list:"));
    if (path.empty() || Contains(path))
        return;
    Append(path, _("Folder"));
}

std::string WipeList::BrowseFolder(const std::string& title) { return dialogs_.BrowseFolder(title); }

void WipeList::AddClassifiedEntry(const std::string& path)
{
    // A free-space or trash spelling is recognised first. Only other paths are checked against the
    // file system.
    if (const std::optional<RemnantEntry> remnant = ParseRemnantCaption(path)) {
        AppendRemnant(path, *remnant);
        return;
    }
    // The file test comes before the folder test. A path that is neither is still appended, marked
    // "None".
    const std::string kind = FileExists(path) ? _("File") : DirectoryExists(path) ? _("Folder") : _("None");
    Append(path, kind);
}

void WipeList::AppendRemnant(const std::string& caption, const RemnantEntry& entry)
{
    auto* row = new WipeListEntry(caption, RemnantKindText(entry));
    // Without remnantText_, column 0 keeps the decoded caption. In either case the caption itself
    // stays the spelling, so Contains and saving see the same text.
    if (remnantText_)
        row->setText(0, QFile::decodeName(QByteArray::fromStdString(remnantText_(entry))));
    listView1_->addTopLevelItem(row);
}

void WipeList::AddFreeSpace1Click()
{
    if (isWiping_())
        return;
    const std::string folder = BrowseFolder(_("Choose a folder on the drive whose free space to wipe:"));
    if (folder.empty())
        return;
    const std::string caption = FreeSpaceCaption(folder);
    // The duplicate test compares the drive's caption, not the chosen folder. This is what keeps a
    // drive from being listed twice, as long as FreeSpaceCaption spells it the same way each time.
    if (!Contains(caption))
        AddClassifiedEntry(caption);
}

void WipeList::AddTrash1Click()
{
    if (isWiping_())
        return;
    if (!Contains(TrashCaption()))
        AddClassifiedEntry(TrashCaption());
}

void WipeList::SpeedButton2Click()
{
    if (isWiping_())
        return;
    {
        FlagGuard rearranging(rearranging_);
        UpdateBatch batch(listView1_);
        // Walks from the last row down, so deleting a row never shifts the rows still to be
        // visited. Deleting the item removes it from the tree.
        for (int row = Count() - 1; row >= 0; --row) {
            WipeListEntry* entry = listView1_->Entry(row);
            if (entry->isSelected())
                delete entry;
        }
    }
    // Runs after the guard and batch have ended. Remove stays off until the user selects again.
    speedButton2_->setEnabled(false);
}

void WipeList::Clear1Click()
{
    if (isWiping_())
        return;
    // Holds back painting around RemoveAll, which does not batch on its own.
    UpdateBatch batch(listView1_);
    RemoveAll();
}

void WipeList::Sort1Click()
{
    if (isWiping_())
        return;

    // Text and selection are recorded before the rows are taken out of the tree, and the selection
    // is put back after the rows are reinserted.
    struct Row {
        QTreeWidgetItem* item;
        QString text;
        bool selected;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(Count()));
    for (int row = 0; row < Count(); ++row) {
        WipeListEntry* entry = listView1_->Entry(row);
        rows.push_back(Row{entry, entry->text(0), entry->isSelected()});
    }
    QTreeWidgetItem* current = listView1_->currentItem();

    // Letters of either case sort together; case only breaks the tie. The
    // second collator also gives a defined order where the locale has no
    // collation of its own (the C locale compares code points).
    const QLocale locale;
    QCollator caseless(locale);
    caseless.setCaseSensitivity(Qt::CaseInsensitive);
    QCollator exact(locale);
    exact.setCaseSensitivity(Qt::CaseSensitive);
    // stable_sort keeps rows whose text is identical in their old relative order. For example,
    // "b", "A", "a": the caseless pass puts both a's before "b", and the exact pass orders "A"
    // against "a" as the locale dictates.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const int byLetters = caseless.compare(a.text, b.text);
        if (byLetters != 0)
            return byLetters < 0;
        return exact.compare(a.text, b.text) < 0;
    });

    // The guard covers only the reinsertion. Setting selections there must not enable Remove by
    // itself.
    FlagGuard rearranging(rearranging_);
    UpdateBatch batch(listView1_);
    // takeChildren detaches the rows without deleting them. The same objects go back in sorted
    // order, carrying their status, notes, mark and icon index with them.
    QList<QTreeWidgetItem*> taken = listView1_->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> ordered;
    ordered.reserve(taken.size());
    for (const Row& row : rows)
        ordered.push_back(row.item);
    listView1_->addTopLevelItems(ordered);
    for (const Row& row : rows) {
        if (row.selected)
            row.item->setSelected(true);
    }
    if (current != nullptr)
        listView1_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void WipeList::OpenFolder1Click()
{
    const WipeListEntry* first = nullptr;
    // Stops at the first selected row in row order, not at the row the user selected first.
    for (int row = 0; row < Count() && first == nullptr; ++row) {
        if (listView1_->Entry(row)->isSelected())
            first = listView1_->Entry(row);
    }
    if (first == nullptr)
        return;

    const std::string caption = first->Caption();
    const std::string folder = ExtractFilePath(caption);
    // Only the folder part is checked, so a missing file in an existing folder still reaches the
    // file manager.
    if (!DirectoryExists(folder)) {
        dialogs_.MessageDlgInformation(_("The folder does not exist!"));
        return;
    }
    // Tries to highlight the entry itself first and falls back to opening its folder. Both paths
    // are made absolute first.
    if (!desktop_.ShowItem(Absolute(caption)))
        desktop_.OpenUrl(Absolute(folder));
}

WipeList::MenuEnabling WipeList::PopupMenu1Popup() const
{
    const bool hasEntries = Count() > 0;
    const bool hasSelection = !listView1_->selectedItems().isEmpty();
    MenuEnabling enabling{};
    // Only "stop" depends on a run in progress. The other items follow the list's contents, and
    // their handlers refuse on their own during a run.
    enabling.stop = isWiping_();
    enabling.remove = hasSelection;
    enabling.clear = hasEntries;
    enabling.sort = hasEntries;
    enabling.saveAsDefault = hasEntries;
    enabling.loadList = true;
    enabling.openFolder = hasSelection;
    return enabling;
}

void WipeList::SaveasDefault1Click(const std::string& installDir)
{
    const std::string path = DefaultListFileToSave(installDir);
    // An empty list deletes the file if there is one. Otherwise nothing happens.
    if (Count() == 0) {
        if (FileExists(path))
            DeleteFile(path);
        return;
    }
    std::vector<std::string> kept;
    std::vector<std::string> leftOut;
    for (std::string& caption : Captions())
        (FitsListFileLine(caption) ? kept : leftOut).push_back(std::move(caption));
    // Entries that fit are saved even when none does: the file then says that
    // the default list holds nothing, rather than keeping an older list.
    // The user's own list may be the first file the program keeps in the
    // user's data folder.
    WriteListFileAtomically(path, FormatListFile(kept), path == UserDefaultListFile());
    // Reached only when the write did not raise, so the notice never follows a failed save.
    if (!leftOut.empty())
        dialogs_.MessageBoxA(LeftOutOfListFileNotice(leftOut), _("Information"), MB_TASKMODAL | MB_ICONINFORMATION);
}

void WipeList::Loadlist1Click(const std::string& installDir)
{
    if (isWiping_())
        return;
    // Existence is checked before the list is cleared, so a missing file leaves the current list
    // intact.
    if (!FileExists(DefaultListFileToLoad(installDir))) {
        dialogs_.MessageBoxA(_("There is no list file."), _("Information"), MB_TASKMODAL | MB_ICONINFORMATION);
        return;
    }
    // Clears before reading. If reading then raises, the list stays empty.
    RemoveAll();
    LoadDefaultListFile(installDir);
}

void WipeList::LoadDefaultListFile(const std::string& installDir)
{
    // The whole file is read and split before painting is held back. No duplicate test is made, so
    // repeated lines give repeated rows.
    const std::vector<std::string> lines = SplitListFileLines(ReadListFile(DefaultListFileToLoad(installDir)));
    UpdateBatch batch(listView1_);
    for (const std::string& line : lines)
        AddClassifiedEntry(line);
}

void WipeList::LoadAtStart(const std::string& installDir, bool loadListTicked)
{
    if (loadListTicked && FileExists(DefaultListFileToLoad(installDir)))
        LoadDefaultListFile(installDir);
}

void WipeList::ListView1SelectItem()
{
    // Only turns Remove on. Turning it off is left to ListView1MouseDown and the Remove and Clear
    // paths.
    if (!rearranging_)
        speedButton2_->setEnabled(true);
}

void WipeList::ListView1MouseDown()
{
    // The press has already updated the selection, so an empty selection here means the click
    // landed off every row.
    if (listView1_->selectedItems().isEmpty())
        speedButton2_->setEnabled(false);
}

void WipeList::ListView1DragDrop(const std::vector<std::string>& paths)
{
    if (isWiping_())
        return;
    // Like the add commands: no duplicates, and only what is there.
    for (const std::string& path : paths) {
        // A path appended earlier in the same drop already counts for Contains, so repeats within
        // one drop are skipped.
        if (!Contains(path) && (FileExists(path) || DirectoryExists(path)))
            AddClassifiedEntry(path);
    }
}

} // namespace vz
