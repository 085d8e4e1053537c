// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Program.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "platform/Translate.h"

#include "app/InstanceChannel.h"
#include "app/TForm1.h"
#include "platform/FillPlace.h"
#include "app/TerminationSignal.h"
#include "platform/ErrorReport.h"
#include "platform/Registry.h"
#include "settings/FileManagerVerbs.h"
#include "settings/TForm2.h"

namespace vz {

namespace {

// A settings file that cannot be used leaves every setting at its default
// and refuses every write. The line on standard error reaches nobody who
// started the program from a desktop launcher, so the user is told once,
// before the windows are built (and before their start-up timer can run).
void TellWhenTheStoreIsUnusable(Dialogs& dialogs, const std::string& caption)
{
    const std::string file = DefaultRegistryFile();
    if (std::optional<std::string> reason = UnusableStoreReason(file))
        dialogs.MessageBoxA(Format(_("The settings file %1 %2.\n\nThe program starts with its default settings and "
                                     "changes nothing in that file. Settings are kept again once the file is "
                                     "corrected or removed."),
                                   {file, *reason}),
                            caption, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

// The paths a start hands to a window already running: its own, made absolute
// against the folder it was started in, since the running window's differs.
std::vector<std::string> PathsToHandOver(const std::vector<std::string>& args)
{
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty())
            continue;
        if (args[i][0] == '/') {
            paths.push_back(args[i]);
        } else {
            std::string current = GetCurrentDir();
            if (current.empty() || current.back() != '/')
                current += '/';
            paths.push_back(current + args[i]);
        }
    }
    return paths;
}

// A start that could not hand over all its paths says so where it was
// started; no window of its own would know which of them were taken.
void TellLostPaths(HandOver handOver)
{
    const std::string why = handOver == HandOver::TooLong
                                ? _("a path is too long to hand over to the running window; none was added to its list")
                                : _("the running window stopped taking paths part way; some were not added to its list");
    std::fprintf(stderr, "VeviZarivoz: %s.\n", why.c_str());
}

} // namespace

int RunProgram(const std::vector<std::string>& args, Dialogs& dialogs, Desktop& desktop)
{
    ErrorReport errors(dialogs, ApplicationTitle(args.empty() ? std::string("VeviZarivoz") : args[0]));
    // A Nautilus or Caja entry could not recover the exact names of the
    // clicked items and started the program only to say so: a window with a
    // guessed name, or with the default list, is not what was asked for.
    if (const char* refused = std::getenv(kSelectionRefusedVariable); refused && *refused) {
        dialogs.MessageBoxA(_("The file manager did not pass on the exact names of the selected items, so none "
                              "was put into a wipe list. A name that holds a line break cannot be passed on this "
                              "way: add such an item in Vevi Zarivoz with Add files or Add folder."),
                            _("Information"), MB_TASKMODAL | MB_ICONWARNING);
        return 0;
    }
    const std::string paramStr1 = args.size() > 1 ? args[1] : std::string();
    // One window per user and session: a second start only hands its paths over.
    InstanceServer instance;
    if (const std::string socket = InstanceSocketPath(); !socket.empty()) {
        const StartDecision start = HandOverOrListen(instance, socket, PathsToHandOver(args));
        if (start.role == StartRole::HandedOver)
            return 0;
        if (start.role == StartRole::Failed) {
            TellLostPaths(start.handOver);
            return 1;
        }
    }
    // Named fill files that a killed free-space wipe left on a drive: only
    // the first window clears them, never a start that hands its paths over.
    ClearLeftFillFolders();
    try {
        TellWhenTheStoreIsUnusable(dialogs, errors.Title());
        auto form1 = std::make_unique<TForm1>(dialogs, desktop, errors, paramStr1);
        // The program's boxes and pickers belong to the main window, and so
        // does the Settings dialog: shown over it, with no taskbar entry.
        SetDialogOwner(form1.get());
        auto form2 = std::make_unique<TForm2>(errors, [engine = &form1->Engine()] { return engine->Wiping; },
                                              form1->InstallDir(), form1.get());
        form1->SetSettingsDialog(form2.get());

        // Closing the main window ends the program, whatever other window is open.
        QEventLoop loop;
        QObject::connect(form1.get(), &TForm1::Closed, &loop, &QEventLoop::quit);
        // The desktop's log-off asks like a close does: refused while a wipe
        // runs (when the session lets us refuse), the placement saved otherwise.
        TForm1* mainWindow = form1.get();
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, mainWindow, [mainWindow](QSessionManager& session) {
            if (!mainWindow->FormCloseQuery() && session.allowsInteraction())
                session.cancel();
        });
        QObject::connect(&instance, &InstanceServer::PathsArrived, mainWindow,
                         [mainWindow](const std::vector<std::string>& paths) { mainWindow->AddHandedPaths(paths); });
        // Logout sends SIGTERM: a run stops first, then the window closes.
        TerminationSignal termination;
        QObject::connect(&termination, &TerminationSignal::Received, mainWindow, &TForm1::TerminationRequested);
        form1->show();
        loop.exec();
        instance.Release();
        form2->hide();
    } catch (...) {
        errors.Show(std::current_exception());
    }
    return 0;
}

std::string ProgramFolder() { return ExecutableFolder(); }

} // namespace vz
