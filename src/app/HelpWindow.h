// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <QWidget>
#include <string>

class QTextBrowser;

namespace vz {

class Desktop;

// The help page in a window of the program's own, for a desktop that cannot
// open it (no browser, no xdg-open). Read-only; a link inside the page moves
// to its anchor, another local page opens here, and anything else (a web
// address, mail) goes to the desktop.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(Desktop& desktop, QWidget* owner);

    // Shows page (an absolute path) and brings the window to the front; the
    // first time at a page's size beside the main window. Escape closes it.
    void ShowPage(const std::string& page);

    QTextBrowser* Browser() const { return browser_; }

    // What a click on link does; public so that the tests follow links as a
    // click does.
    void FollowLink(const QUrl& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceBesideOwner();

    Desktop& desktop_;
    QTextBrowser* browser_;
};

} // namespace vz
