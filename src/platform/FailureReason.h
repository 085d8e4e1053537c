// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Why a step of a shred failed, in words a user can act on: the system's own
// message for the step and, where the cause can be told, a plain hint (held
// open by another program, marked immutable, a read-only file system, ...).
// The shredders put it beside their failure boxes and the command line prints it.

#include <string>

namespace vz {

enum class FailedStep {
    Open,          // opening the file for an overwrite pass
    InUse,         // the file is open in another process (the write lease was refused)
    Write,         // writing a pass
    Flush,         // flushing a pass to the device
    Verify,        // reading the last pass back from the device (error: the read's errno; 0 when it differed)
    Rename,        // renaming to the cover name
    Delete,        // removing the file or link
    List,          // listing a folder
    RemoveFolder,  // removing a folder
    // Never attempted: the entry is one the program does not shred. Each
    // refusal has its own reason.
    RefusedRoot,         // the root folder
    RefusedDotName,      // a listed path whose last name is "." or ".."
    RefusedDevice,       // a listed device node
    RefusedMount,        // a mount point: a listed file, or a folder or file inside a listed tree
    RefusedUnconfirmed,  // a home, system folder or mount point not asked about (the path changed since)
    Stopped,             // a stop came first: the file is kept as the stop found it
    Replaced,            // another file was put under the name after the first pass; it is not touched
    Unexpected,          // the shred broke off on an error of the program itself (error: its errno, if any)
};

// True for the steps above that were never attempted.
bool IsRefusal(FailedStep step);

// The reason for a failed step. error is the errno of the step (0 when there
// is none, as for InUse). The file is looked at, without following a link, as
// name relative to the open folder dirFd (AT_FDCWD and a full path work too),
// to find hints; it may be gone by now. Safe to call from any thread.
std::string DescribeFailure(FailedStep step, int error, int dirFd, const std::string& name);

} // namespace vz
