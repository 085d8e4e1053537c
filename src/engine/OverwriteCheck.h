// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "FileVerdict.h"

namespace vz {

// Follows where the file system puts one file's passes, from its own extent
// map: read once before the first pass and again after each pass's bytes
// are durable. It never changes what the passes do: the user asked for them.
class OverwriteCheck {
public:
    // Before the first pass, on the file held open for the passes.
    void Before(int fd);
    // After a pass's bytes reached the device (its flush returned).
    void AfterPass(int fd);

    // What can be said so far, with plain words on why.
    OverwriteVerdict Verdict() const { return verdict_; }
    const std::string& Reason() const { return reason_; }

private:
    OverwriteVerdict verdict_ = OverwriteVerdict::Unchecked;
    std::string reason_;
};

} // namespace vz
