// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtDesktop.h"

#include "platform/Translate.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

#include "platform/Paths.h"

namespace vz {

namespace {

// A file manager that the bus has to start first may take a while; one that
// never answers is given up on after this, and the folder is opened instead.
constexpr int kShowItemTimeoutMs = 10000;

} // namespace

QUrl DesktopUrlFor(const std::string& pathOrUrl)
{
    // Only a leading '/' marks a local path; a relative one such as "docs/a.txt" is not made a
    // file URL and goes through the web-address parse below.
    if (!pathOrUrl.empty() && pathOrUrl[0] == '/')
        return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(pathOrUrl)));
    // Tolerant mode lets Qt repair common slips in a typed address, such as an unescaped blank,
    // instead of rejecting it.
    return QUrl(QString::fromUtf8(pathOrUrl.c_str()), QUrl::TolerantMode);
}

QString FileUriFor(const std::string& path)
{
    QUrl url = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

std::string FolderNotShownMessage(const std::string& path)
{
    return Format(_("The folder of \"%1\" could not be shown: neither the file manager nor the desktop opened it."),
                  {path});
}

QtDesktop::QtDesktop(Dialogs& dialogs) : QtDesktop(QDBusConnection::sessionBus(), dialogs) {}

QtDesktop::QtDesktop(const QDBusConnection& bus, Dialogs& dialogs)
    : bus_(bus), dialogs_(dialogs), calls_(std::make_unique<QObject>())
{
}

// Destroying calls_ deletes the pending watchers and opener processes parented to it, so their
// handlers never run against this object afterwards.
QtDesktop::~QtDesktop() = default;

bool QtDesktop::OpenUrl(const std::string& pathOrUrl, std::function<void()> notOpened)
{
    // findExecutable searches PATH; a missing opener is reported through the false result, never
    // through notOpened.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // The opener may stay until the viewer it started ends; the program
    // does not wait for it, and a failure reaches notOpened once.
    auto* process = new QProcess(calls_.get());
    process->setProgram(opener);
    process->setArguments({QString::fromLatin1(DesktopUrlFor(pathOrUrl).toEncoded(QUrl::FullyEncoded))});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // What the opener says of its failure reaches whoever started the program.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both handlers share one callback, and the exchange empties it on first use, so notOpened
    // runs at most once even when both signals arrive.
    auto failed = std::make_shared<std::function<void()>>(std::move(notOpened));
    auto fail = [failed] {
        if (std::function<void()> once = std::exchange(*failed, {}))
            once();
    };
    QObject::connect(process, &QProcess::errorOccurred, calls_.get(), [process, fail](QProcess::ProcessError error) {
        // Only a failed start is handled here; a crash also ends in finished with CrashExit, which
        // the handler below counts as failure.
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            fail();
        }
    });
    QObject::connect(process, &QProcess::finished, calls_.get(),
                     [process, fail](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || exitCode != 0)
                             fail();
                     });
    process->start();
    // True means only that the start was requested; the outcome arrives later, through notOpened.
    return true;
}

bool QtDesktop::ShowItem(const std::string& path)
{
    if (!bus_.isConnected()) {
        ShowFolderOf(path);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string passes none.
    call << QStringList{FileUriFor(path)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kShowItemTimeoutMs), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(),
                     [this, path](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // A reply that misses kShowItemTimeoutMs also arrives here as an error,
                         // so a file manager that never answers still gets the folder opened.
                         if (finished->isError())
                             ShowFolderOf(path);
                     });
    return true;
}

void QtDesktop::ShowFolderOf(const std::string& path)
{
    auto notShown = [this, path] {
        dialogs_.MessageBoxA(FolderNotShownMessage(path), kFolderNotShownCaption,
                             MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    };
    // The folder keeps its trailing slash ("/home/u/a.txt" gives "/home/u/"); a bare name such as
    // "a.txt" gives "" and goes straight to the box.
    const std::string folder = ExtractFilePath(path);
    // A false answer from either opener shows the box at once; an OpenUrl that starts but fails
    // later shows it through notShown instead.
    if (!folder.empty() && (openFolder ? openFolder(DesktopUrlFor(folder)) : OpenUrl(folder, notShown)))
        return;
    notShown();
}

} // namespace vz
