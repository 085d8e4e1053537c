// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <string>
#include <vector>

#include "app/Program.h"
#include "app/QtTranslations.h"
#include "platform/Translate.h"
#include "platform/FolderHandles.h"
#include "platform/QtDesktop.h"
#include "platform/QtDialogs.h"

int main(int argc, char** argv)
{
    // The command line belongs to the program: its one argument is a path, and
    // no path may be taken by Qt as one of its own options.
    std::vector<std::string> args(argv, argv + argc);
    vz::RaiseOpenFileLimit();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("VeviZarivoz"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vevizarivoz"));
    vz::StartTranslations(vz::CatalogFolder(vz::ProgramFolder()));
    const vz::QtTranslations qtWords(vz::MessagesLanguage());
    vz::QtDialogs dialogs;
    vz::QtDesktop desktop(dialogs);
    return vz::RunProgram(args, dialogs, desktop);
}
