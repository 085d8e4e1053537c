#include "platform/QtDesktop.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>

namespace vz {

namespace {

// A file manager that is being started by the bus may take a while to answer;
// one that never does must not hold the window for long.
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

QtDesktop::QtDesktop() : bus_(QDBusConnection::sessionBus()) {}

QtDesktop::QtDesktop(const QDBusConnection& bus) : bus_(bus) {}

bool QtDesktop::OpenUrl(const std::string& pathOrUrl) { return QDesktopServices::openUrl(DesktopUrlFor(pathOrUrl)); }

bool QtDesktop::ShowItem(const std::string& path)
{
    if (!bus_.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{FileUriFor(path)} << QString();
    QDBusMessage reply = bus_.call(call, QDBus::Block, kShowItemTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace vz
