#include "app/HelpWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/Icons.h"
#include "platform/Dialogs.h"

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
    browser_->setAccessibleName(QStringLiteral("Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::FollowLink);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Vevi Zarivoz Help") : title);
    });
}

void HelpWindow::ShowPage(const std::string& page)
{
    browser_->setSource(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(page))),
                        QTextDocument::HtmlResource);
    // The page is a manual to read beside the program: as large as the
    // screen allows, as the desktop's viewer would be asked to show it.
    showMaximized();
    raise();
    activateWindow();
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
