// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whole-file services for the program's own files (settings store, wipe
// lists, file manager entries). Unlike the folder-handle services, these
// follow links where they say so: a file the user keeps elsewhere behind a
// link is read, and optionally written, in place.

#include <cstddef>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vz {

// Creates folder and every missing folder above it, each 0700 as the XDG
// rules ask for folders of a user's own data. 0 when the folder is there
// afterwards (a link to a folder counts), else the errno of the step that
// failed; ENOTDIR when something else holds one of the names.
int CreateFolders(const std::string& folder);

struct AtomicWriteOptions {
    // The new file's permission bits, set exactly (the umask does not apply);
    // failing to set them fails the write. Unset: the file gets 0666 less the
    // umask, as any file the user makes.
    std::optional<mode_t> mode;
    // With mode unset: a regular file being replaced lends its permission bits
    // to the new one, where the file system can hold them (never a failure).
    bool keepExistingMode = false;
    // A path that is a link stays one: the file it names is replaced. A link
    // whose target cannot be resolved is itself replaced by the file.
    bool throughLink = false;
    // Missing folders above the file are made first (CreateFolders).
    bool createFolders = false;
};

enum class AtomicWriteStep { None, CreateFolders, CreateTemporary, SetMode, Write, Flush, Close, Rename };

struct AtomicWriteResult {
    AtomicWriteStep failedStep = AtomicWriteStep::None;
    int error = 0;  // errno of the failed step; 0 on success
    bool Ok() const { return failedStep == AtomicWriteStep::None; }
};

// Replaces the file at path with bytes so that a reader, or the file system
// after a crash, sees either the old content or the new one, never a mix: a
// hidden temporary file is written beside it, flushed to the device, renamed
// over it, and the folder is flushed (a failure of that last flush loses
// nothing the rename has not already made visible and is not reported). On
// failure the temporary file is gone and the old file is left whole.
AtomicWriteResult WriteFileAtomically(const std::string& path, const std::string& bytes,
                                      const AtomicWriteOptions& options = {});

enum class ReadableKinds {
    Any,          // whatever open(2) opens, links followed; a folder fails with EISDIR
    RegularOnly,  // opened without blocking, so a FIFO or device under the name
                  // cannot hold the caller; refused with EISDIR for a folder
                  // and EINVAL for anything else that is not a regular file
};

// The whole content of the file at path, read to its end. nullopt when it
// cannot be opened or read, with the errno in *error (when error is not null);
// EFBIG when it holds more than maxBytes (a file that grows while it is read
// included), found before more than that is read.
std::optional<std::string> ReadWholeFile(const std::string& path, int* error,
                                         ReadableKinds kinds = ReadableKinds::Any,
                                         std::optional<std::size_t> maxBytes = std::nullopt);

} // namespace vz
