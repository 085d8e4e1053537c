// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Icons.h"
#include "platform/Dialogs.h"
#include "platform/QtTranslate.h"

namespace vz {

HelpWindow::HelpWindow(Desktop& desktop, QWidget* owner)
    : QWidget(owner, Qt::Window), desktop_(desktop), browser_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowIcon(ProgramIcon(IconId::Help));
    browser_->setReadOnly(true);
    // Links are followed here, so that a web address reaches the desktop
    // through the program's own desktop services.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setAccessibleName(Q_("Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::FollowLink);
    browser_->installEventFilter(this);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? Q_("Vevi Zarivoz Help") : title);
    });
}

void HelpWindow::ShowPage(const std::string& page)
{
    browser_->setSource(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(page))),
                        QTextDocument::HtmlResource);
    const bool placed = isVisible();
    show();
    // Placed once shown, when the desktop's frame around it is known.
    if (!placed)
        PlaceBesideOwner();
    raise();
    activateWindow();
}

// A viewer window closes with Escape, as the desktop's own do, wherever the
// keyboard is in it.
bool HelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::PlaceBesideOwner()
{
    // The page is a manual to read beside the program: a page's width of
    // text and the screen's height, to the right of the main window where
    // the screen has room, else to its left, else over it.
    const QWidget* owner = parentWidget();
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const QSize inner(std::min(area.width() - frame.width(), fontMetrics().averageCharWidth() * 90),
                      std::min(area.height() - frame.height(),
                               std::max(area.height() * 4 / 5, owner ? owner->height() : 0)));
    resize(inner);
    const QSize size = inner + frame;
    const QRect main = owner ? owner->frameGeometry() : QRect(area.topLeft(), QSize(0, 0));
    int left = main.right() + 1;
    if (left + size.width() > area.right() + 1)
        left = main.left() - size.width();
    if (left < area.left())
        left = area.right() + 1 - size.width();
    const int top = std::clamp(main.top(), area.top(), area.bottom() + 1 - size.height());
    move(left, top);
}

void HelpWindow::FollowLink(const QUrl& link)
{
    const QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile()) {
        const QUrl current = browser_->source();
        if (target.adjusted(QUrl::RemoveFragment) == current.adjusted(QUrl::RemoveFragment)) {
            browser_->scrollToAnchor(target.fragment());
            return;
        }
        if (target.path().endsWith(QLatin1String(".html")) || target.path().endsWith(QLatin1String(".htm"))) {
            browser_->setSource(target, QTextDocument::HtmlResource);
            return;
        }
    }
    const QByteArray address = target.isLocalFile() ? QFile::encodeName(target.toLocalFile())
                                                    : target.toEncoded(QUrl::FullyEncoded);
    desktop_.OpenUrl(address.toStdString());
}

} // namespace vz
