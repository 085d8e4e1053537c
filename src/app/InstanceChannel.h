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

// The largest message taken; anything longer is dropped whole. A start with
// more paths sends them as several messages (see EncodeMessages).
inline constexpr std::size_t kMaxInstanceMessage = 1 << 20;

// How long the window keeps a connection that sends nothing: a start that
// stalled, or anything else that connected and went quiet, is let go.
inline constexpr int kInstanceIdleTimeoutMs = 10000;

// Where this user's session listens: a socket in "$XDG_RUNTIME_DIR/vevizarivoz"
// or, without a runtime folder, in "/tmp/vevizarivoz-<uid>", the folder made
// with mode 0700 when missing. Empty when that folder is not the user's own
// private folder (someone else's, a link, open to others): then every start
// opens its own window.
std::string InstanceSocketPath();

// The message for paths: each path followed by a NUL.
std::string EncodePaths(const std::vector<std::string>& paths);
// What one start sends for paths: messages of EncodePaths, each within the
// bound, one after the other, each but the last ended by one more NUL (an
// empty piece, which no message holds). A file manager may pass more
// selected items than one message holds. Nothing (std::nullopt) when a single
// path is over the bound.
std::optional<std::string> EncodeMessages(const std::vector<std::string>& paths);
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
    enum class Claimed {
        Yes,       // this is the session's window
        Held,      // another start holds the lock
        Unusable,  // the lock cannot be made, or the name cannot be listened on
    };
    // Makes this the session's window: takes the lock beside socketPath
    // (socketPath + ".lock"), replaces a socket left by a window that has
    // ended, and listens. The lock is held while this object lives, so of
    // starts made at once exactly one gets here.
    Claimed Claim(const std::string& socketPath);
    // Stops listening and lets the lock go: the window is closing, and a
    // start from now on opens a window of its own rather than handing its
    // paths to one that is going away.
    void Release();

    // For tests: how long a quiet connection is kept (kInstanceIdleTimeoutMs).
    void SetIdleTimeout(int ms) { idleTimeoutMs_ = ms; }

signals:
    // A second start handed these paths (none: it only asks to be shown).
    void PathsArrived(const std::vector<std::string>& paths);

private:
    void Accept();
    void Take(QLocalSocket* socket);

    QLocalServer* server_;
    int lockFd_ = -1;
    int idleTimeoutMs_ = kInstanceIdleTimeoutMs;
};

enum class HandOver {
    Taken,          // the window took every path
    NobodyListens,  // nothing was sent
    CutOff,         // the window went away or stopped reading part way
    TooLong,        // a single path is over the bound; nothing was sent
};

// Hands paths to the window listening on socketPath.
HandOver HandOverPathsTo(const std::string& socketPath, const std::vector<std::string>& paths);
// True when the window listening on socketPath took every path.
bool HandOverPaths(const std::string& socketPath, const std::vector<std::string>& paths);

enum class StartRole {
    Window,      // this start is the session's window (or, when the channel
                 // cannot be had, a window of its own)
    HandedOver,  // the running window took the paths: nothing more to do
    Failed,      // paths were lost on the way; HandOver tells how
};

struct StartDecision {
    StartRole role = StartRole::Window;
    HandOver handOver = HandOver::NobodyListens;
};

// A start of the program: hands paths to the session's running window, or
// makes server the session's window. Starts made at once agree on one
// window: the one that holds the lock listens, the others wait for it to
// listen and hand their paths to it. When the holder of the lock never
// listens, this start gives up waiting and opens a window of its own.
StartDecision HandOverOrListen(InstanceServer& server, const std::string& socketPath,
                               const std::vector<std::string>& paths);

} // namespace vz
