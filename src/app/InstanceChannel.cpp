// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

namespace {

// How long a second start waits for the running window to answer, and then
// for it to read on: a window that is still being built reads nothing yet.
constexpr int kHandOverTimeoutMs = 5000;
constexpr int kHandOverStallMs = 30000;
// How long a start waits for the holder of the lock to listen, and how often
// it looks meanwhile.
constexpr int kClaimWaitMs = 10000;
constexpr int kClaimRetryMs = 20;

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

std::optional<std::string> EncodeMessages(const std::vector<std::string>& paths)
{
    std::string all;
    std::size_t messageSize = 0;
    for (const std::string& path : paths) {
        const std::size_t size = path.size() + 1;
        if (size > kMaxInstanceMessage)
            return std::nullopt;
        if (messageSize + size > kMaxInstanceMessage) {
            all += '\0';
            messageSize = 0;
        }
        all += path + '\0';
        messageSize += size;
    }
    return all;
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

InstanceServer::~InstanceServer() { Release(); }

void InstanceServer::Release()
{
    // The socket goes before the lock: a start that gets the lock next finds
    // nobody listening on the name and takes it over.
    server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

bool InstanceServer::Listen(const std::string& socketPath)
{
    return server_->listen(QString::fromLocal8Bit(socketPath.c_str()));
}

InstanceServer::Claimed InstanceServer::Claim(const std::string& socketPath)
{
    if (lockFd_ < 0) {
        // Close-on-exec: a program the window starts (the file manager, the
        // help viewer) must not go on holding the session's window.
        lockFd_ = ::open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0)
            return Claimed::Unusable;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK || errno == EINTR ? Claimed::Held : Claimed::Unusable;
    // Every window holds the lock while it lives, so a socket found under the
    // name now was left by one that has ended.
    QLocalServer::removeServer(QString::fromLocal8Bit(socketPath.c_str()));
    if (Listen(socketPath))
        return Claimed::Yes;
    ::flock(lockFd_, LOCK_UN);
    return Claimed::Unusable;
}

void InstanceServer::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Take(socket);
    }
}

namespace {

// What one connection has sent that is not yet taken.
struct Incoming {
    QByteArray pending;
    qsizetype scanned = 0;  // pending holds no end of a message before this
    bool anyTaken = false;
    bool dropped = false;

    // The next message that has its end (the extra NUL), cut out of pending.
    std::optional<QByteArray> NextEnded()
    {
        const qsizetype end = pending.indexOf(QByteArrayView("\0\0", 2), std::max<qsizetype>(scanned - 1, 0));
        if (end < 0) {
            scanned = pending.size();
            return std::nullopt;
        }
        QByteArray message = pending.left(end + 1);
        pending.remove(0, end + 2);
        scanned = 0;
        return message;
    }
};

} // namespace

// Reads one start's messages as they come: each message ended by the extra
// NUL is handed on at once, and the last one when the start disconnects. A
// bad message or one over the bound drops the rest of the connection, and
// so does a connection that stays quiet for the idle time.
void InstanceServer::Take(QLocalSocket* socket)
{
    auto incoming = std::make_shared<Incoming>();
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    const auto drop = [socket, incoming] {
        incoming->dropped = true;
        incoming->pending.clear();
        socket->abort();
        socket->deleteLater();
    };
    connect(idle, &QTimer::timeout, socket, drop);
    idle->start(idleTimeoutMs_);
    const auto hand = [this, incoming, drop](const QByteArray& message) {
        std::optional<std::vector<std::string>> paths = DecodePaths(message.toStdString());
        if (!paths) {
            drop();
            return;
        }
        incoming->anyTaken = true;
        emit PathsArrived(*paths);
    };
    // Takes every message that has ended; false once the connection is dropped.
    const auto takeEnded = [socket, incoming, hand] {
        if (socket->isOpen())
            incoming->pending.append(socket->readAll());
        while (!incoming->dropped)
            if (std::optional<QByteArray> message = incoming->NextEnded())
                hand(*message);
            else
                break;
        return !incoming->dropped;
    };
    connect(socket, &QLocalSocket::readyRead, socket, [this, incoming, idle, drop, takeEnded] {
        if (incoming->dropped || !takeEnded())
            return;
        idle->start(idleTimeoutMs_);
        // Past the bound the message is dropped whole, and not read on.
        if (static_cast<std::size_t>(incoming->pending.size()) > kMaxInstanceMessage)
            drop();
    });
    connect(socket, &QLocalSocket::disconnected, this, [socket, incoming, hand, takeEnded] {
        socket->deleteLater();
        if (incoming->dropped || !takeEnded())
            return;
        // A start whose last message ended with the extra NUL sent nothing after it.
        if (incoming->pending.isEmpty() && incoming->anyTaken)
            return;
        if (static_cast<std::size_t>(incoming->pending.size()) <= kMaxInstanceMessage)
            hand(incoming->pending);
    });
}

HandOver HandOverPathsTo(const std::string& socketPath, const std::vector<std::string>& paths)
{
    const std::optional<std::string> messages = EncodeMessages(paths);
    if (!messages)
        return HandOver::TooLong;
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(socketPath.c_str()));
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return HandOver::NobodyListens;
    socket.write(messages->data(), static_cast<qint64>(messages->size()));
    // A window that reads nothing for long has stopped taking paths; one that
    // reads slowly (busy building its list) is waited for.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kHandOverStallMs))
            return HandOver::CutOff;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kHandOverTimeoutMs);
    return HandOver::Taken;
}

bool HandOverPaths(const std::string& socketPath, const std::vector<std::string>& paths)
{
    return HandOverPathsTo(socketPath, paths) == HandOver::Taken;
}

StartDecision HandOverOrListen(InstanceServer& server, const std::string& socketPath,
                               const std::vector<std::string>& paths)
{
    const QDeadlineTimer deadline(kClaimWaitMs);
    for (;;) {
        const InstanceServer::Claimed claimed = server.Claim(socketPath);
        if (claimed == InstanceServer::Claimed::Yes)
            return {StartRole::Window, HandOver::NobodyListens};
        // Another start holds the lock: the running window, or a start that
        // is about to listen. Without a usable lock, a window that listens
        // still gets the paths.
        const HandOver handOver = HandOverPathsTo(socketPath, paths);
        if (handOver == HandOver::Taken)
            return {StartRole::HandedOver, handOver};
        if (handOver != HandOver::NobodyListens)
            return {StartRole::Failed, handOver};
        if (claimed == InstanceServer::Claimed::Unusable || deadline.hasExpired())
            return {StartRole::Window, handOver};
        QThread::msleep(kClaimRetryMs);
    }
}

} // namespace vz
