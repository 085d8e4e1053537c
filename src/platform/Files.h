// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file services of the program, one header per job:
//   FolderHandles.h  entries inside open folders: identity, mounts, listing,
//                    rename without replacing, delete, the read-only fix-up
//   LeasedFile.h     the file one overwrite pass writes, under a write lease
//   WholeFiles.h     create folders, write a file atomically, read it whole
// Code that needs only one of them includes that header. What a path's text
// says, and the current and home folder, are in Paths.h, included by the
// code that asks.

#include "platform/FolderHandles.h"
#include "platform/LeasedFile.h"
#include "platform/WholeFiles.h"
