// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop's opener played by a script first in PATH: an xdg-open that
// records its arguments and ends with the exit status asked for, as a real one
// does that finds no method ("no method available", status 3), or none at all.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {

class FakeOpener {
public:
    // exitStatus < 0: no xdg-open anywhere in PATH.
    explicit FakeOpener(int exitStatus)
        : path_("PATH", exitStatus < 0 ? bin_.Path() : bin_.Path() + ":" + OldPath())
    {
        if (exitStatus < 0)
            return;
        bin_.WriteFile("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + Log() + "'\n"
                                   "echo 'xdg-open: no method available for opening' >&2\nexit "
                                       + std::to_string(exitStatus) + "\n");
        ::chmod((bin_ / "xdg-open").c_str(), 0755);
    }

    // The arguments it was started with, one a line, every start.
    std::string Calls() const
    {
        std::ifstream in(Log());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static std::string OldPath()
    {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/bin:/bin";
    }
    std::string Log() const { return bin_ / "calls.log"; }

    TempDir bin_;
    ScopedEnv path_;
};

} // namespace vz::test
