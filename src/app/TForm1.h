// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/StatusLabel.h"
#include "app/UpDown.h"
#include "app/WindowRunView.h"
#include "engine/file/ByteGenerator.h"
#include "engine/run/EngineHost.h"
#include "engine/run/EngineState.h"
#include "engine/remnants/FreeSpaceWipe.h"
#include "engine/run/Shredder.h"
#include "app/WipeRun.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/StorageInfo.h"

namespace vz {

class HelpWindow;
class TForm2;
class TListView;
class WipeList;

// The main window: the wipe list, its tool bar, the cover times, the progress
// bar and the status bar. Its handlers stay thin and call the logic of the
// engine and of the wipe list; it owns the engine's state for the process.
// What a run reads and writes of it goes through its WindowRunView.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window and reads the cover times, InstallDir and the window
    // placement from the settings store. Raises vz::Exception when a stored
    // value has the wrong kind (the program then ends after the error box).
    // paramStr1 is the first command-line argument ("" when there is none).
    TForm1(Dialogs& dialogs, Desktop& desktop, ErrorReport& errors, std::string paramStr1);
    ~TForm1() override;

    // The Settings dialog, built after the main window (null before).
    void SetSettingsDialog(TForm2* form2) { form2_ = form2; }
    TForm2* SettingsDialog() const { return form2_; }

    const std::string& InstallDir() const { return installDir_; }
    EngineState& Engine() { return state_; }
    Shredder& EngineShredder() { return shredder_; }
    WipeList& List() { return *list_; }
    // The window as the shredders see it.
    EngineHost& Host() { return runView_; }
    // The window as a wipe run sees it.
    WindowRunView& RunView() { return runView_; }
    // What the last run handled, file by file.
    const RunReport& LastRunReport() const { return runView_.Report(); }
    // Where the run's storage warning looks (the real system unless a test says otherwise).
    void SetStorageInfo(StorageInfo storage) { run_.SetStorageInfo(std::move(storage)); }
    // Where the trash entry finds the trash folders (the real ones unless a test says otherwise).
    void SetTrashFolders(std::function<std::vector<std::string>()> find) { run_.SetTrashFolders(std::move(find)); }
    void SetTrashFolders(std::function<std::vector<std::string>(std::vector<PassedOverTrash>*)> find)
    {
        run_.SetTrashFolders(std::move(find));
    }
    FreeSpaceWipe& EngineFreeSpace() { return freeSpace_; }

    // Handlers, named after their controls.
    void SpeedButton1Click();   // Start wipe / Stop wipe
    void Stop1Click();
    void Edit2Change();
    void SpeedButton3Click();   // Settings
    void SpeedButton4Click();   // Help
    void SpeedButton8Click();   // Exit
    void SaveRunReport1Click();
    void Timer1Timer();         // the deferred start-up
    bool FormCloseQuery();      // may the window close now?

    // Paths handed over by a second start of the program: added to the list
    // and the window brought to the front; kept until a run going now, or
    // the deferred start-up, is over.
    void AddHandedPaths(const std::vector<std::string>& paths);
    // The session ends the program (SIGTERM): a run going now is stopped at
    // its next stop point and the window closes after it; otherwise the
    // window closes as its close box does.
    void TerminationRequested();

    // Controls, named as the program's window designer named them.
    QWidget* Panel1;
    QToolButton* SpeedButton5;  // Add files
    QToolButton* SpeedButton6;  // Add folder
    QToolButton* SpeedButton1;  // Start wipe
    QToolButton* SpeedButton2;  // Remove
    QToolButton* SpeedButton3;  // Settings
    QToolButton* SpeedButton4;  // Help
    QToolButton* SpeedButton8;  // Exit
    QLabel* Label1;
    QLineEdit* Edit2;
    UpDown* UpDown1;
    TListView* ListView1;
    QWidget* Panel2;
    QProgressBar* ProgressBar1;
    QStatusBar* StatusBar1;
    StatusLabel* StatusPanel0;  // the status bar's panel of the engine's texts
    StatusLabel* StatusPanel1;  // its second panel: progress inside the entry in progress
    QLabel* Image1;             // hidden: the Start-wipe picture
    QLabel* Image2;             // hidden: the Stop-wipe picture
    QTimer* Timer1;
    QMenu* PopupMenu1;
    QAction* Stop1;
    QAction* Remove1;
    QAction* Clear1;
    QAction* Sort1;
    QAction* N1;
    QAction* SaveasDefault1;
    QAction* Loadlist1;
    QAction* OpenFolder1;
    QAction* N2;
    QAction* AddFreeSpace1;  // Add free space of a drive...
    QAction* AddTrash1;      // Add trash
    QAction* SaveRunReport1;  // beside the list's own items: the last run's report

    // Whether the status bar follows the pointer's hints (until the first run).
    bool AutoHint() const { return autoHint_; }
    void SetAutoHint(bool on) { autoHint_ = on; }

    // SpeedButton1 and its companions as a run is going or not.
    void ShowRunningButton(bool running);

    // The program's own help viewer, once Help has needed it (null before).
    HelpWindow* HelpViewer() const { return helpWindow_; }

signals:
    // The window has closed: the program ends.
    void Closed();

public:
    // The text of the status bar's first panel.
    std::string StatusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void ReadStoredSettings();
    void PopupMenu1Popup();
    void ShowHint(const QString& hint);
    // After the list changed: the last run's sum, which spoke of the list as
    // it was, gives way to what the list holds now.
    void ListChanged();
    void BuildShortcuts();
    // What waited for the end of a run: handed paths, a close.
    void AfterRun();
    void ShowHelpHere(const std::string& page);
    bool StepCoverTimesByKey(QEvent* event);
    int Scaled(int designPixels) const;
    // Runs a handler under the application's error report.
    template <class F> void Guarded(F&& handler) { errors_.Guard(std::forward<F>(handler)); }

    Dialogs& dialogs_;
    Desktop& desktop_;
    ErrorReport& errors_;
    std::string paramStr1_;
    std::string installDir_;
    TForm2* form2_ = nullptr;

    WindowRunView runView_;
    EngineState state_;
    ByteGenerator generator_;
    Shredder shredder_;
    FreeSpaceWipe freeSpace_;
    WipeRun run_;
    WipeList* list_ = nullptr;

    HelpWindow* helpWindow_ = nullptr;
    bool autoHint_ = true;
    bool startedUp_ = false;
    bool closeAfterRun_ = false;
    std::vector<std::string> handedPaths_;
    // Holds the list's connections that read this window's members: gone
    // with the members, before the widgets (the list among them) go.
    QObject listWatch_;
};

} // namespace vz
