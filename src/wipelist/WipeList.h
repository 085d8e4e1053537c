// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wipe list and its commands: adding files and folders, removing,
// clearing, sorting, showing an entry in the file manager, the enabling of the
// Remove button and of the list's context menu, drops from the file manager,
// and saving and loading the default list file.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/RemnantEntry.h"
#include "wipelist/TListView.h"

class QAbstractButton;

namespace vz {

class WipeList : public QObject {
    Q_OBJECT
public:
    // isWiping tells whether a wipe run is in progress; the commands that
    // change the list do nothing while it is. The Remove button starts
    // disabled.
    WipeList(TListView* listView1, QAbstractButton* speedButton2, Dialogs& dialogs, Desktop& desktop,
             std::function<bool()> isWiping, QObject* parent = nullptr);

    TListView* ListView1() const { return listView1_; }

    // The rows the wipe run walks, by row number from 0.
    int Count() const;
    std::string Caption(int row) const;
    std::string Status(int row) const;
    void SetStatus(int row, const std::string& status);
    void SetNotes(int row, const std::string& notes);
    void SetMarked(int row, bool marked);
    std::vector<std::string> Captions() const;

    // True when some entry's caption equals path byte for byte.
    bool Contains(const std::string& path) const;

    // Add files: the file dialog, opened in the folder stored as "LastDir"
    // when that still exists; new paths are appended as "File" and "LastDir"
    // becomes the folder of the first chosen file. Raises vz::Exception when
    // the settings store cannot be read (before the dialog) or written
    // (after the entries were appended).
    void SpeedButton5Click();
    // Add folder: the folder picker; a new path is appended as "Folder".
    void SpeedButton6Click();
    // The folder picker with title; empty when nothing was chosen.
    std::string BrowseFolder(const std::string& title);
    // Appends path unchanged, with the kind the file system gives it now:
    // "File", "Folder" or "None"; the spelling of the free space of a drive
    // or of the trash gets "Free space" or "Trash". No duplicate test.
    void AddClassifiedEntry(const std::string& path);

    // Add free space of a drive: the folder picker; the drive that holds the
    // chosen folder is appended as "Free space", unless it is listed.
    void AddFreeSpace1Click();
    // Add trash: the user's trash is appended as "Trash", unless it is listed.
    void AddTrash1Click();
    // The words a row of the free space or the trash shows in place of its
    // spelling (the drive, its file system, its free space).
    void SetRemnantText(std::function<std::string(const RemnantEntry&)> text) { remnantText_ = std::move(text); }

    // Remove: the selected entries go and the Remove button is disabled.
    void SpeedButton2Click();
    void Clear1Click();
    // Orders the rows by caption in the user's locale, case deciding only
    // between captions that are otherwise equal; equal captions keep their
    // order, and every row keeps its status, icon and selection.
    void Sort1Click();
    // Shows the first selected entry in the file manager, or tells that its
    // folder does not exist.
    void OpenFolder1Click();

    struct MenuEnabling {
        bool stop, remove, clear, sort, saveAsDefault, loadList, openFolder;
        bool operator==(const MenuEnabling&) const = default;
    };
    // Which items of the list's context menu are enabled, decided afresh
    // every time before it opens.
    MenuEnabling PopupMenu1Popup() const;

    // The default list file is installDir + "Wipefiles.wfl" (installDir ends
    // with '/'), or the user's own where that folder cannot be written to
    // (DefaultListFileToSave, DefaultListFileToLoad). Saving an empty list
    // deletes the file. An entry whose path holds a line break cannot be a
    // line of the file: it is left out, and one notice names all such entries
    // after the others were saved. Raises vz::Exception "Cannot create file
    // <path>" or "Stream write error", with the system's reason beside it; the
    // old file is left whole then, and no notice comes.
    void SaveasDefault1Click(const std::string& installDir);
    // Replaces the list with the file's paths, or tells that there is none.
    // Raises vz::Exception "Cannot open file <path>".
    void Loadlist1Click(const std::string& installDir);
    // Appends one classified entry per line of the file, duplicates included.
    void LoadDefaultListFile(const std::string& installDir);
    // The start-up step when no path was given on the command line: appends
    // the file's paths when loadListTicked and the file exists, silently
    // nothing otherwise.
    void LoadAtStart(const std::string& installDir, bool loadListTicked);

    // Handlers of the list's own events.
    void ListView1SelectItem();
    void ListView1MouseDown();
    // Dropped paths are appended like the add commands do: duplicates are
    // skipped, existing ones get "File" or "Folder", missing ones are ignored.
    void ListView1DragDrop(const std::vector<std::string>& paths);

private:
    void Append(const std::string& path, const std::string& status);
    void AppendRemnant(const std::string& caption, const RemnantEntry& entry);
    void RemoveAll();

    TListView* listView1_;
    QAbstractButton* speedButton2_;
    Dialogs& dialogs_;
    Desktop& desktop_;
    std::function<bool()> isWiping_;
    std::function<std::string(const RemnantEntry&)> remnantText_;
    // Set while the list itself rearranges rows: only the user's own selection
    // changes enable the Remove button.
    bool rearranging_ = false;
};

} // namespace vz
