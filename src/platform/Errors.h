// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vz {

// An error raised by a platform operation. Its message is exactly what the
// application's error box shows (before the full-stop rule is applied).
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error whose message keeps the program's own words ("Cannot create file
// %s") and that also carries the reason behind it, shown beside the message
// as the error box's details.
class ExceptionWithReason : public Exception {
public:
    ExceptionWithReason(const std::string& message, std::string reason)
        : Exception(message), reason_(std::move(reason))
    {
    }
    const std::string& Reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// Replaces the first "%s" of pattern by arg: the platform's message texts
// ("Invalid data type for '%s'", "Cannot open file %s", ...) carry one.
std::string FormatMessage(const std::string& pattern, const std::string& arg);

// The system's words for an errno value ("No such file or directory"), in the
// language of the user's locale (the C library's own catalog), from any
// thread; "error N" for a value the system has no words for.
std::string SystemErrorText(int error);

} // namespace vz
