#include "platform/QtDesktop.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>

#include "platform/Paths.h"

namespace vz {

namespace {

// A file manager that the bus has to start first may take a while; one that
// never answers is given up on after this, and the folder is opened instead.
constexpr int kShowItemTimeoutMs = 10000;

} // namespace

QUrl DesktopUrlFor(const std::string& pathOrUrl)
{
    if (!pathOrUrl.empty() && pathOrUrl[0] == '/')
        return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(pathOrUrl)));
    return QUrl(QString::fromUtf8(pathOrUrl.c_str()), QUrl::TolerantMode);
}

QString FileUriFor(const std::string& path)
{
    QUrl url = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

std::string FolderNotShownMessage(const std::string& path)
{
    return "The folder of \"" + path + "\" could not be shown: neither the file manager nor the desktop opened it.";
}

QtDesktop::QtDesktop(Dialogs& dialogs) : QtDesktop(QDBusConnection::sessionBus(), dialogs) {}

QtDesktop::QtDesktop(const QDBusConnection& bus, Dialogs& dialogs)
    : openFolder([](const QUrl& folder) { return QDesktopServices::openUrl(folder); }), bus_(bus),
      dialogs_(dialogs), calls_(std::make_unique<QObject>())
{
}

QtDesktop::~QtDesktop() = default;

bool QtDesktop::OpenUrl(const std::string& pathOrUrl) { return QDesktopServices::openUrl(DesktopUrlFor(pathOrUrl)); }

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
    call << QStringList{FileUriFor(path)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kShowItemTimeoutMs), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(),
                     [this, path](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError())
                             ShowFolderOf(path);
                     });
    return true;
}

void QtDesktop::ShowFolderOf(const std::string& path)
{
    const std::string folder = ExtractFilePath(path);
    if (!folder.empty() && openFolder && openFolder(DesktopUrlFor(folder)))
        return;
    dialogs_.MessageBoxA(FolderNotShownMessage(path), kFolderNotShownCaption, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

} // namespace vz
