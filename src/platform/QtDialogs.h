// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The dialogs of the program on Qt: message boxes, the file-open dialog and
// the folder picker. Texts arrive as the program's byte strings and are shown
// through QFile::decodeName; chosen paths go back through QFile::encodeName.

#include "platform/Dialogs.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace vz {

constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;

// The box MessageBoxA shows, not yet shown: no parent, application modal,
// plain text, icon from flags & 0xF0, buttons from flags & 0xF, default
// button from flags & 0xF00 (counted in the order OK Cancel / Yes No Cancel).
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// The two additions to that box: details behind its "Show Details..." button
// (Qt's detailed text), and a check box below the text. Neither changes its
// text, caption, icon, buttons or default button.
void AddDetails(QMessageBox& box, const std::string& details);
QCheckBox* AddCheckBox(QMessageBox& box, const std::string& checkText, bool checked);

// The answer of a box that was shown: IDOK, IDCANCEL, IDYES, IDNO (IDABORT,
// IDRETRY, IDIGNORE for the boxes that have those buttons). A box closed
// without a button answers as its escape button.
int AnswerOf(const QMessageBox& box);

// The file-open dialog, not yet shown: several existing files, hidden and
// system files listed, one filter "All files(*.*)" that lists every name.
// folder empty: the dialog's own choice.
std::unique_ptr<QFileDialog> MakeOpenFilesDialog(const QString& folder);

// The save-file dialog, not yet shown: one file, suggested (a full path)
// chosen at first, a replaced file confirmed first, the filter
// "JSON Lines (*.jsonl)" beside one that lists every name.
std::unique_ptr<QFileDialog> MakeSaveFileDialog(const QString& caption, const QString& suggested);

// The window that the program's boxes and pickers belong to: each is shown
// transient for it (or for the modal dialog open over it) and centred over
// it, on the screen the user is looking at. Null: no owner. The program sets
// its main window; the owner is forgotten when that window is destroyed.
void SetDialogOwner(QWidget* window);
QWidget* DialogOwner();

// Ties a box or picker that is about to be shown to the DialogOwner(), and
// widens a box whose caption would otherwise be cut short in its title bar.
void TieToOwner(QWidget& dialog);

class QtDialogs : public Dialogs {
public:
    int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) override;
    int MessageBoxDetailed(const std::string& text, const std::string& caption, unsigned flags,
                           const std::string& details) override;
    int MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                               const std::string& checkText, bool& checked) override;
    void MessageDlgInformation(const std::string& text) override;
    void ShowErrorBox(const std::string& title, const std::string& message) override;
    std::vector<std::string> OpenFiles(const std::string& initialDir) override;
    std::string BrowseFolder(const std::string& title) override;
    std::string SaveFile(const std::string& caption, const std::string& suggested) override;

private:
    QString lastFolder_; // where the file-open dialog was last confirmed
};

} // namespace vz
