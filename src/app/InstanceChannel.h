// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace vz {

// One window per user and session: a second start hands its paths to the
// window already running, which adds them to its list. The channel is a local
// socket in a folder only the user can reach, named after the user and the
// session; it carries nothing but absolute paths.

// The largest message taken; anything longer is dropped whole.
inline constexpr std::size_t kMaxInstanceMessage = 1 << 20;

// Where this user's session listens: a socket in "$XDG_RUNTIME_DIR/vevizarivoz"
// or, without a runtime folder, in "/tmp/vevizarivoz-<uid>", the folder made
// with mode 0700 when missing. Empty when that folder is not the user's own
// private folder (someone else's, a link, open to others): then every start
// opens its own window.
std::string InstanceSocketPath();

// The message for paths: each path followed by a NUL.
std::string EncodePaths(const std::vector<std::string>& paths);
// The paths of a message: NUL-separated (newline-separated when it holds no
// NUL), each one absolute. Nothing (std::nullopt) when any piece is not an
// absolute path or the message is over the bound.
std::optional<std::vector<std::string>> DecodePaths(const std::string& message);

// The running window's end of the channel.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on socketPath; false when the name is taken or cannot be used.
    bool Listen(const std::string& socketPath);

signals:
    // A second start handed these paths (none: it only asks to be shown).
    void PathsArrived(const std::vector<std::string>& paths);

private:
    void Accept();
    void Finish(QLocalSocket* socket);

    QLocalServer* server_;
};

// Hands paths to the window listening on socketPath. False when none listens.
bool HandOverPaths(const std::string& socketPath, const std::vector<std::string>& paths);

// A start of the program: hands paths to the session's running window (true:
// this start has nothing more to do), or makes server the session's window
// (false). A socket left behind by a program that has ended is replaced.
bool HandOverOrListen(InstanceServer& server, const std::string& socketPath, const std::vector<std::string>& paths);

} // namespace vz
