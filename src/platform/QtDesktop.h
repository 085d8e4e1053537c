#pragma once

// The desktop services on Linux: the desktop's viewer for files and web
// addresses, and the file manager (org.freedesktop.FileManager1) to show a
// file selected in its folder.

#include "platform/Dialogs.h"

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <string>

namespace vz {

// What OpenUrl hands to the desktop: an absolute path as a file URL, anything
// else as a web address.
QUrl DesktopUrlFor(const std::string& pathOrUrl);

// The encoded file URI of a path (blanks, '%', '#' and non-ASCII escaped).
QString FileUriFor(const std::string& path);

class QtDesktop : public Desktop {
public:
    QtDesktop();                                // the session bus
    explicit QtDesktop(const QDBusConnection& bus);

    bool OpenUrl(const std::string& pathOrUrl) override;
    bool ShowItem(const std::string& path) override;

private:
    QDBusConnection bus_;
};

} // namespace vz
