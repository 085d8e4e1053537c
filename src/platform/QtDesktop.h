// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop services on Linux: the desktop's opener (xdg-open) for files
// and web addresses, and the file manager (org.freedesktop.FileManager1) to show a
// file selected in its folder.

#include "platform/Dialogs.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

namespace vz {

// What OpenUrl hands to the desktop: an absolute path as a file URL, anything
// else as a web address.
QUrl DesktopUrlFor(const std::string& pathOrUrl);

// The encoded file URI of a path (blanks, '%', '#' and non-ASCII escaped).
QString FileUriFor(const std::string& path);

// The box shown when neither the file manager nor the desktop could show the
// folder of path.
std::string FolderNotShownMessage(const std::string& path);
inline constexpr const char* kFolderNotShownCaption = "Open Folder";

class QtDesktop : public Desktop {
public:
    explicit QtDesktop(Dialogs& dialogs);                         // the session bus
    QtDesktop(const QDBusConnection& bus, Dialogs& dialogs);
    ~QtDesktop() override;

    // Runs the desktop's opener (xdg-open) on the address and watches how it
    // ends: it reports success only once it has handed the address on, and
    // a desktop that has no opener for it ("no method available") makes it
    // fail. False when there is no opener to run; notOpened is called when
    // it fails to start or ends in failure.
    bool OpenUrl(const std::string& pathOrUrl, std::function<void()> notOpened = {}) override;

    // Asks the file manager to show path selected, without waiting for its
    // answer: a file manager that is slow to start, or never answers, must
    // not hold the window or a running wipe. When it answers with an error,
    // or there is no bus, the folder of path is opened with the desktop's
    // viewer instead; when that fails too, a box says so. Always true: the
    // request is taken and every failure is dealt with here.
    bool ShowItem(const std::string& path) override;

    // Opens a folder instead of the desktop's opener (OpenUrl), when set: lets
    // tests play a desktop whose viewer answers at once.
    std::function<bool(const QUrl& folder)> openFolder;

private:
    void ShowFolderOf(const std::string& path);

    QDBusConnection bus_;
    Dialogs& dialogs_;
    // Parent of the pending calls: answers that arrive after this object has
    // gone are dropped with it.
    std::unique_ptr<QObject> calls_;
};

} // namespace vz
