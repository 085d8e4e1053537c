// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace vz {

// SIGTERM, as the session sends it at logout, turned into a Qt signal on the
// window's thread: the handler only writes a byte to a pipe, and the event
// loop reads it. So a run is asked to stop at its next stop point, as the
// Stop item does, instead of the process ending inside a pass. One object at
// a time; the signal's former disposition is put back when it goes.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

signals:
    void Received();

private:
    void Drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

} // namespace vz
