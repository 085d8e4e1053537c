// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel on its own: what a message may hold, where the
// socket lives, and a real socket that takes paths and nothing else.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "app/InstanceChannel.h"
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
        bool taken;
    } cases[] = {
        {"two paths", std::string("/a\0/b\0", 6), true},
        {"a relative path", std::string("x\0", 2), false},
        {"markup as a command", "<open>/a</open>", false},
        {"over the bound", std::string(kMaxInstanceMessage + 10, '/'), false},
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
        while (!(sent && ended() && arrived.size() >= (c.taken ? 2u : 1u)) && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        client.join();
        EXPECT_TRUE(ended());
        EXPECT_EQ(arrived.size(), c.taken ? 2u : 1u);
        if (c.taken)
            EXPECT_NE(std::find(arrived.begin(), arrived.end(), Paths{"/a", "/b"}), arrived.end());
    }

    // HandOverPaths reaches it; with nobody listening it says so.
    EXPECT_TRUE(HandOverPaths(socket, {"/c"}));
    EXPECT_FALSE(HandOverPaths(runtime / "nobody", {"/c"}));
}

} // namespace
} // namespace vz::test
