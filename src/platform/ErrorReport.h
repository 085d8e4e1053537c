// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "Dialogs.h"

namespace vz {

// The application's title from its executable's path: the file name up to
// its first full stop, first letter kept, the rest lower case
// ("/usr/bin/VeviZarivoz" -> "Vevizarivoz").
std::string ApplicationTitle(const std::string& executablePath);

// Appends a full stop only when the message's last character sorts above '.'.
std::string WithFullStop(const std::string& message);

// The application-wide error report: an error that leaves an event handler is
// shown in the error box and the program goes on.
class ErrorReport {
public:
    ErrorReport(Dialogs& dialogs, std::string title) : dialogs_(dialogs), title_(std::move(title)) {}

    void Show(const std::string& message) { dialogs_.ShowErrorBox(title_, WithFullStop(message)); }
    // The error box with the reason behind the message as its details; the
    // box is the one Show(message) shows, details aside.
    void Show(const std::string& message, const std::string& reason);
    void Show(std::exception_ptr error);

    // Runs a handler; an error leaving it is shown. True when it ran through.
    template <class Handler>
    bool Guard(Handler&& handler)
    {
        try {
            std::forward<Handler>(handler)();
            return true;
        } catch (...) {
            Show(std::current_exception());
            return false;
        }
    }

    const std::string& Title() const { return title_; }

private:
    Dialogs& dialogs_;
    std::string title_;
};

} // namespace vz
