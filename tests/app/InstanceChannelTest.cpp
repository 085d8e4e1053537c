// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel on its own: what a message may hold, where the
// socket lives, and a real socket that takes paths and nothing else.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "AppFixture.h"
#include "app/InstanceChannel.h"
#include "platform/Files.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

using Paths = std::vector<std::string>;

TEST(InstanceChannel, MessagesHoldAbsolutePathsOnly)
{
    const struct {
        const char* what;
        std::string message;
        std::optional<Paths> paths;
    } cases[] = {
        {"NUL-separated", std::string("/a b\0/c\0", 8), Paths{"/a b", "/c"}},
        {"newline-separated", "/a\n/b\n", Paths{"/a", "/b"}},
        {"a name with a line break, NUL-separated", std::string("/x\ny\0", 5), Paths{"/x\ny"}},
        {"nothing: only come to the front", "", Paths{}},
        {"a relative path", std::string("a\0", 2), std::nullopt},
        {"one bad piece drops all", std::string("/a\0b\0", 5), std::nullopt},
        {"an empty piece", std::string("/a\0\0", 4), std::nullopt},
        {"a command", "--quit", std::nullopt},
        {"over the bound", "/" + std::string(kMaxInstanceMessage, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodePaths(c.message), c.paths);
    }
    const Paths round{"/tmp/a", "/tmp/line\nbreak", "/tmp/<b>x</b>"};
    EXPECT_EQ(DecodePaths(EncodePaths(round)), round);
}

// More paths than one message holds go as several messages, each within the
// bound and ended by an empty piece, in the order given.
TEST(InstanceChannel, PathsOverTheBoundGoAsSeveralMessages)
{
    Paths paths;
    for (int i = 0; i < 600; ++i)
        paths.push_back("/" + std::to_string(i) + "/" + std::string(4000, 'p'));
    const std::optional<std::string> all = EncodeMessages(paths);
    ASSERT_TRUE(all.has_value());
    Paths decoded;
    int messages = 0;
    for (std::size_t begin = 0; begin <= all->size();) {
        std::size_t end = all->find(std::string("\0\0", 2), begin);
        end = end == std::string::npos ? all->size() : end + 1;
        const std::string message = all->substr(begin, end - begin);
        EXPECT_LE(message.size(), kMaxInstanceMessage);
        const std::optional<Paths> part = DecodePaths(message);
        ASSERT_TRUE(part.has_value());
        decoded.insert(decoded.end(), part->begin(), part->end());
        ++messages;
        begin = end + 1;
    }
    EXPECT_EQ(messages, 3);
    EXPECT_EQ(decoded, paths);
    EXPECT_EQ(EncodeMessages({"/a", "/b"}), EncodePaths({"/a", "/b"})) << "one message as before";
    EXPECT_EQ(EncodeMessages({"/" + std::string(kMaxInstanceMessage, 'x')}), std::nullopt);
}

TEST(InstanceChannel, SocketLivesInAFolderOnlyTheUserReaches)
{
    TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
    ScopedEnv session("XDG_SESSION_ID", "7/../x");
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(InstanceSocketPath(), runtime / ("vevizarivoz/instance-" + uid + "-7_.._x"));
    struct stat facts {};
    ASSERT_EQ(::lstat((runtime / "vevizarivoz").c_str(), &facts), 0);
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    EXPECT_EQ(facts.st_mode & 0777, 0700u);

    // A folder in its place that others may enter, or a link, is not used.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } refused[] = {
        {"open to others", [](const std::string& f) { ::mkdir(f.c_str(), 0777); ::chmod(f.c_str(), 0777); }},
        {"a link to a folder", [&](const std::string& f) { ::symlink(runtime.Path().c_str(), f.c_str()); }},
        {"someone else's", [](const std::string& f) {
             ::mkdir(f.c_str(), 0700);
             [[maybe_unused]] int r = ::chown(f.c_str(), 65534, 65534);
         }},
    };
    bool someoneElsesChecked = false;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        TempDir other;
        ScopedEnv otherEnv("XDG_RUNTIME_DIR", other.Path());
        r.make(other / "vevizarivoz");
        if (std::string(r.what) == "someone else's") {
            if (::getuid() != 0)
                continue;
            someoneElsesChecked = true;
        }
        EXPECT_EQ(InstanceSocketPath(), "");
    }
    // The other cases ran; this says that one of them could not.
    if (!someoneElsesChecked)
        GTEST_SKIP() << "the case of someone else's folder needs root, to give the folder to another user";
}

// A real socket: paths handed over arrive whole; anything else is dropped.
TEST(InstanceChannel, ServerTakesPathsAndDropsAnythingElse)
{
    TempDir runtime;
    const std::string socket = runtime / "instance";
    InstanceServer server;
    ASSERT_TRUE(server.Listen(socket));
    std::vector<Paths> arrived;
    QObject::connect(&server, &InstanceServer::PathsArrived, [&](const Paths& paths) { arrived.push_back(paths); });
    // A client on a thread of its own, as a second process would be: the
    // server reads only while this thread serves the event loop.
    auto send = [&](const std::string& raw) {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(socket));
        if (!client.waitForConnected(5000))
            return;
        client.write(raw.data(), static_cast<qint64>(raw.size()));
        while (client.bytesToWrite() > 0 && client.waitForBytesWritten(5000)) {
        }
        client.disconnectFromServer();
    };
    // Each message is followed by a good one, so its fate is known once that arrives.
    const struct {
        const char* what;
        std::string raw;
        std::vector<Paths> taken;
    } cases[] = {
        {"two paths", std::string("/a\0/b\0", 6), {{"/a", "/b"}}},
        {"a relative path", std::string("x\0", 2), {}},
        {"markup as a command", "<open>/a</open>", {}},
        {"over the bound", std::string(kMaxInstanceMessage + 10, '/'), {}},
        {"two messages", std::string("/a\0\0/b\0", 7), {{"/a"}, {"/b"}}},
        {"a bad message after a good one", std::string("/a\0\0b\0", 6), {{"/a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        arrived.clear();
        std::atomic<bool> sent = false;
        std::thread client([&] {
            send(c.raw);
            send(EncodePaths({"/end"}));
            sent = true;
        });
        const auto ended = [&] { return std::find(arrived.begin(), arrived.end(), Paths{"/end"}) != arrived.end(); };
        QDeadlineTimer deadline(20000);
        while (!(sent && ended() && arrived.size() >= c.taken.size() + 1) && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        client.join();
        EXPECT_TRUE(ended());
        arrived.erase(std::find(arrived.begin(), arrived.end(), Paths{"/end"}));
        EXPECT_EQ(arrived, c.taken);
    }

    // HandOverPaths reaches it; with nobody listening it says so.
    EXPECT_TRUE(HandOverPaths(socket, {"/c"}));
    EXPECT_FALSE(HandOverPaths(runtime / "nobody", {"/c"}));
}

// A listening socket of the test's own, standing for a window that took the
// lock: it takes one connection and keeps what arrives until the end.
class RawListener {
public:
    explicit RawListener(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
        if (listening_)
            reader_ = std::thread([this] {
                const int peer = ::accept(fd_, nullptr, nullptr);
                char buffer[4096];
                for (ssize_t n; peer >= 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0;)
                    received_.append(buffer, static_cast<std::size_t>(n));
                if (peer >= 0)
                    ::close(peer);
            });
    }
    ~RawListener()
    {
        ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        ::close(fd_);
    }
    bool Listening() const { return listening_; }
    // What arrived, once the sender has disconnected.
    std::string Received()
    {
        if (reader_.joinable())
            reader_.join();
        return received_;
    }

private:
    int fd_ = -1;
    bool listening_ = false;
    std::thread reader_;
    std::string received_;
};

// Starts made at once agree on one window through the lock: a start that
// finds the lock held never listens itself, not even while the holder has
// not listened yet, and never removes the holder's socket. A socket left
// by a window that has ended (the lock free) is taken over.
TEST(InstanceChannel, TheHolderOfTheLockIsTheOnlyWindow)
{
    TempDir runtime;
    const std::string socket = runtime / "instance";
    const int lock = ::open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // The holder listens only a while after this start looked.
    std::unique_ptr<RawListener> holder;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder = std::make_unique<RawListener>(socket);
    });
    InstanceServer second;
    EXPECT_EQ(second.Claim(socket), InstanceServer::Claimed::Held);
    const StartDecision decision = HandOverOrListen(second, socket, {"/from the second start"});
    late.join();
    ASSERT_TRUE(holder->Listening()) << "the name was left to the holder of the lock";
    EXPECT_EQ(decision.role, StartRole::HandedOver);
    EXPECT_EQ(holder->Received(), std::string("/from the second start\0", 23));
    holder.reset();

    // The holder has ended: its socket file stays behind, and the lock is free.
    ::close(lock);
    ASSERT_TRUE(FileExists(socket));
    InstanceServer next;
    EXPECT_EQ(HandOverOrListen(next, socket, {"/x"}).role, StartRole::Window);
    InstanceServer third;
    EXPECT_EQ(third.Claim(socket), InstanceServer::Claimed::Held) << "the new window holds the lock";
}

// A connection that sends nothing is let go after the idle time, so it
// holds no start up; a start that does send is taken meanwhile.
TEST(InstanceChannel, QuietConnectionsAreLetGo)
{
    TempDir runtime;
    const std::string socket = runtime / "instance";
    InstanceServer server;
    server.SetIdleTimeout(300);
    ASSERT_TRUE(server.Listen(socket));
    std::vector<Paths> arrived;
    QObject::connect(&server, &InstanceServer::PathsArrived, [&](const Paths& paths) { arrived.push_back(paths); });

    constexpr int kQuiet = 50;
    std::atomic<int> letGo = 0;
    std::atomic<bool> handed = false;
    std::thread clients([&] {
        std::vector<std::unique_ptr<QLocalSocket>> quiet;
        for (int i = 0; i < kQuiet; ++i) {
            quiet.push_back(std::make_unique<QLocalSocket>());
            quiet.back()->connectToServer(QString::fromStdString(socket));
            quiet.back()->waitForConnected(5000);
        }
        quiet.front()->write("/half", 5);  // a start that stalled part way
        quiet.front()->waitForBytesWritten(5000);
        handed = HandOverPaths(socket, {"/second"});
        for (auto& client : quiet)
            if (client->state() == QLocalSocket::UnconnectedState || client->waitForDisconnected(20000))
                ++letGo;
    });
    EXPECT_TRUE(WaitForEvents([&] { return letGo == kQuiet && handed; }, 30000));
    clients.join();
    QApplication::processEvents();
    EXPECT_TRUE(handed);
    EXPECT_EQ(letGo, kQuiet);
    EXPECT_EQ(arrived, std::vector<Paths>{{"/second"}}) << "nothing of a stalled start is taken";
}

// Whether the process has its own handler for SIGTERM yet: the window sets
// one up once it is built, and closes on the signal from then on.
bool CatchesTermination(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Starts made at once, as a file manager makes them for several selected
// items: real processes of the program, exactly one of which opens the
// window; every other hands its path over and ends.
TEST(InstanceChannel, StartsMadeAtOnceOpenOneWindow)
{
    TempDir home;
    TempRegistry store;
    ScopedEnv homeEnv("HOME", home.Path());
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", home.Path());
    ScopedEnv dataEnv("XDG_DATA_HOME", home / "data");
    ScopedEnv configEnv("XDG_CONFIG_HOME", home / "config");
    ScopedEnv stateEnv("XDG_STATE_HOME", home / "state");
    ScopedEnv sessionEnv("XDG_SESSION_ID", "starts-at-once");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    constexpr int kRounds = 2;
    constexpr int kStarts = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < kStarts; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->setProcessEnvironment(env);
            starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            starts.back()->start(QStringLiteral(VZ_PROGRAM_EXECUTABLE), {QStringLiteral("/item-%1").arg(i)});
        }
        const auto running = [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](const auto& p) { return p->state() != QProcess::NotRunning; });
        };
        // A window never ends by itself; every start that handed over does.
        EXPECT_TRUE(WaitForEvents([&] { return running() <= 1; }, 60000));
        EXPECT_EQ(running(), 1) << "windows open";
        for (const auto& start : starts) {
            if (start->state() != QProcess::NotRunning) {
                // The others may have handed over before the window was built.
                EXPECT_TRUE(WaitForEvents([&] { return CatchesTermination(start->processId()); }, 60000));
                ::kill(static_cast<pid_t>(start->processId()), SIGTERM);  // closes the window
                EXPECT_TRUE(start->waitForFinished(20000));
            }
            EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(start->exitCode(), 0);
        }
    }
}

} // namespace
} // namespace vz::test
