// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TerminationSignal.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vz {

namespace {

// The write end the handler reaches; -1 while no object listens.
std::atomic<int> gWriteFd{-1};
// SIGTERM's disposition from before the constructor installed the handler; the destructor puts it
// back.
struct sigaction gFormer {};

// Runs in signal context, so it only loads an atomic and writes one byte, saving and restoring
// errno for the interrupted code.
extern "C" void OnTerminate(int)
{
    const int savedErrno = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing more is needed.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent)
{
    int fds[2];
    // If the pipe cannot be made, no handler is installed and Received never fires.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignal::Drain);
    // Published before sigaction, so a signal arriving just after installation already finds the
    // pipe.
    gWriteFd.store(writeFd_);
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGTERM, &action, &gFormer) == 0;
}

TerminationSignal::~TerminationSignal()
{
    if (installed_)
        ::sigaction(SIGTERM, &gFormer, nullptr);
    // Cleared after the old disposition is back, so a late handler call writes nothing to a
    // closing pipe.
    gWriteFd.store(-1);
    delete notifier_;
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

void TerminationSignal::Drain()
{
    char bytes[64];
    bool any = false;
    // The non-blocking read empties the pipe until it would block, so several quick signals give
    // one Received.
    while (::read(readFd_, bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        emit Received();
}

} // namespace vz
