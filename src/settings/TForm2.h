// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Settings dialog: six check boxes that are the settings in force for the
// running program, stored in the settings key at "Ok" and restored from it at
// "Cancel". "Ok" also writes or removes the context-menu verbs under
// HKEY_CLASSES_ROOT and installs or removes the file managers' entries.
//
// The dialog is built once, hidden, and only shown and hidden afterwards.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QShowEvent;
class QFrame;
class QPushButton;
class QTabWidget;

namespace vz {

class ErrorReport;

// The verb keys, exactly as they are handed to the registry object: the file
// verb's paths are relative (used while no key is open, so they start at the
// root); the folder verb's start at the root explicitly.
inline constexpr const char* kFileVerbCommandKey = "*\\shell\\Brask File\\command";
inline constexpr const char* kFileVerbKey = "*\\shell\\Brask File";
inline constexpr const char* kFolderVerbCommandKey = "\\Directory\\shell\\Brask Folder\\command";
inline constexpr const char* kFolderVerbKey = "\\Directory\\shell\\Brask Folder";

// The command line both verbs start: the executable in installDir and the
// clicked path, each quoted so that blanks keep them whole.
std::string VerbCommandLine(const std::string& installDir);

// The program the verbs and the file managers' entries start: "<installDir>VeviZarivoz".
std::string VerbProgram(const std::string& installDir);

// Whether path is a regular file (links followed) that this user may run.
bool IsRunnableProgram(const std::string& path);

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // installDir ends with "/". isWiping tells whether a wipe run is in progress.
    // parent: the main window, which the dialog is shown over and belongs to
    // (no taskbar entry of its own).
    TForm2(ErrorReport& errors, std::function<bool()> isWiping, std::string installDir,
           QWidget* parent = nullptr);
    ~TForm2() override;

    QFrame* Panel1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QPushButton* Button1 = nullptr;  // "Ok"
    QPushButton* Button2 = nullptr;  // "Cancel"
    QCheckBox* CheckBox1 = nullptr;  // "Show confirmation box when begin wipe file"
    QCheckBox* CheckBox2 = nullptr;  // "Integrated with Windows Explorer context menu"
    QCheckBox* CheckBox3 = nullptr;  // "Load default list when program start"
    QCheckBox* CheckBox4 = nullptr;  // "Save program location and size"
    QCheckBox* CheckBox5 = nullptr;  // "Replace Recyclebin clear method" (hidden)
    QCheckBox* CheckBox6 = nullptr;  // "Replace Windows delete method" (hidden)

    // The file managers' context-menu entries, installed or removed at "Ok"
    // after the verb keys. Each returns the failures to show, empty on
    // success. Replaceable so that tests can watch the calls.
    std::function<std::vector<std::string>(const std::string& installDir)> installVerbs;
    std::function<std::vector<std::string>()> removeVerbs;

    // Sets the check boxes from the settings key; a value that is absent
    // leaves its box unchanged. Raises vz::Exception on a value of the wrong
    // kind, after the boxes before it have been set.
    void LoadSettings();

    // The main window's Settings button: modeless during a wipe run so the
    // run's window stays usable, modal otherwise.
    void SpeedButton3Click();

    // "Ok": stores the six values (failures discarded), then writes or removes
    // the verbs; a failed verb write raises and leaves the dialog open. The
    // file managers' entries are only installed when VerbProgram(installDir)
    // can be run; otherwise a box says why they were not.
    void Button1Click();

    // "Cancel": restores the boxes from the store, then hides the dialog.
    void Button2Click();

protected:
    // Escape must not close the dialog: QDialog routes it through reject().
    void reject() override;
    // The close box hides the dialog and neither stores nor reloads anything.
    void closeEvent(QCloseEvent* event) override;
    // Centred over the main window whenever it is shown (on the desktop
    // when it has none).
    void showEvent(QShowEvent* event) override;

private:
    int Scaled(int designPixels) const;
    void Close();

    ErrorReport& errors_;
    std::function<bool()> isWiping_;
    std::string installDir_;
};

} // namespace vz
