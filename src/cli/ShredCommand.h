// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The run of vzshred over its paths, in the order given, on the window's
// engine. Exit status: 0 every path is gone and nothing failed on the way,
// 1 a failure was met (also one inside a folder that still went; a name
// removed while other names keep its content; with
// --require-in-place also a file not proven in place; a run report that
// could not be written), 130 stopped by a signal (what was left is listed).

#include "CommandLine.h"
#include "Reporter.h"

namespace vz::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

// verify: whether the last pass of each file is read back (--no-verify and
// the stored "Verify" both taken into account).
int ShredPaths(const CommandLine& commandLine, int passes, bool verify, Reporter& reporter);

} // namespace vz::cli
