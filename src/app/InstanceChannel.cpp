// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

namespace {

// How long a second start waits for the running window to take its paths.
constexpr int kHandOverTimeoutMs = 5000;

// The folder exists, or is made, as a folder of the user's own that nobody
// else may enter; never a link to one.
bool PrivateFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat facts {};
    return ::lstat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) && facts.st_uid == ::getuid()
           && (facts.st_mode & 077) == 0;
}

// The session's part of the name: the login session, else the display.
std::string SessionName()
{
    std::string session;
    for (const char* variable : {"XDG_SESSION_ID", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            session = value;
            break;
        }
    }
    std::string name;
    for (const char c : session)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return name.empty() ? "none" : name.substr(0, 64);
}

// The peer at the other end is this user: the folder already keeps others
// out, and this keeps them out wherever the socket came from.
bool PeerIsThisUser(const QLocalSocket& socket)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && peer.uid == ::getuid();
}

} // namespace

std::string InstanceSocketPath()
{
    const std::string uid = std::to_string(::getuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime != nullptr && runtime[0] == '/' && PrivateFolder(runtime))
        folder = std::string(runtime) + "/vevizarivoz";
    else
        folder = "/tmp/vevizarivoz-" + uid;
    if (!PrivateFolder(folder))
        return {};
    return folder + "/instance-" + uid + "-" + SessionName();
}

std::string EncodePaths(const std::vector<std::string>& paths)
{
    std::string message;
    for (const std::string& path : paths)
        message += path + '\0';
    return message;
}

std::optional<std::vector<std::string>> DecodePaths(const std::string& message)
{
    if (message.size() > kMaxInstanceMessage)
        return std::nullopt;
    const char separator = message.find('\0') != std::string::npos ? '\0' : '\n';
    std::vector<std::string> paths;
    std::size_t begin = 0;
    while (begin < message.size()) {
        std::size_t end = message.find(separator, begin);
        if (end == std::string::npos)
            end = message.size();
        std::string piece = message.substr(begin, end - begin);
        begin = end + 1;
        if (piece.empty() && separator == '\n')
            continue;
        if (piece.empty() || piece[0] != '/' || piece.find('\0') != std::string::npos)
            return std::nullopt;
        paths.push_back(std::move(piece));
    }
    return paths;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::Accept);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::Listen(const std::string& socketPath)
{
    return server_->listen(QString::fromLocal8Bit(socketPath.c_str()));
}

void InstanceServer::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
            received->append(socket->readAll());
            // Past the bound the message is dropped whole, and not read on.
            if (static_cast<std::size_t>(received->size()) > kMaxInstanceMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, received] {
            if (socket->isOpen())
                received->append(socket->readAll());
            const std::string message = received->toStdString();
            socket->deleteLater();
            if (std::optional<std::vector<std::string>> paths = DecodePaths(message))
                emit PathsArrived(*paths);
        });
    }
}

bool HandOverPaths(const std::string& socketPath, const std::vector<std::string>& paths)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(socketPath.c_str()));
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    const std::string message = EncodePaths(paths);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kHandOverTimeoutMs))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kHandOverTimeoutMs);
    return true;
}

bool HandOverOrListen(InstanceServer& server, const std::string& socketPath, const std::vector<std::string>& paths)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (HandOverPaths(socketPath, paths))
            return true;
        if (server.Listen(socketPath))
            return false;
        // Nobody answers on the name: a socket left by a program that ended.
        QLocalServer::removeServer(QString::fromLocal8Bit(socketPath.c_str()));
    }
    return false;
}

} // namespace vz
