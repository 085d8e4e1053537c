// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers that many tests share.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace vz::test {

// Sets or unsets an environment variable for the life of the object and
// puts the old value back after.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name);
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) const;  // nullptr unsets

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The overwrite bytes from draw number `from` of a fresh process on, by the
// plain recurrence of the generator (one draw per byte): what the shredder's
// passes must write, computed without the shredder's own fast paths.
std::string OverwriteSequence(std::size_t from, std::size_t length);

// The names in a folder but "." and "..", in the order the system lists
// them, which is the order in which a shred starts them.
std::vector<std::string> Names(const std::string& folder);

// Waits until condition() holds, looking every millisecond: false after ten
// seconds, so that a fault shows as a failed check and not as a hung test.
// For a step hook on an I/O thread that waits for the window's thread.
bool WaitFor(const std::function<bool()>& condition);

// Another process moves folder aside (to folder + ".old") and puts a link to
// target in its place, as someone racing a shred could; returns when it is
// done. False when it failed.
bool SwapFolderForLink(const std::string& folder, const std::string& target);

// The path the kernel knows an open handle by (its /proc/self/fd link), so
// that a fake can answer for a handle by where it was opened.
std::string PathOfHandle(int fd);

// The quoted strings of one strace line, escapes undone.
std::vector<std::string> QuotedStrings(const std::string& line);

// The message of the vz::Exception that call raises, or "no error".
std::string ErrorOf(const std::function<void()>& call);

// Store values as the program writes them.
RegValue DwordValue(std::uint32_t value);
RegValue TextValue(const std::string& text, std::uint32_t kind = REG_SZ);  // with its NUL

} // namespace vz::test
