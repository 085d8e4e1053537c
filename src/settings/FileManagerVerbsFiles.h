// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the context-menu entries and our own files live, and how they are
// read and written.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vz::verbs {

// The XDG base directory rules: a relative or empty value is ignored.
std::string XdgDir(const char* variable, const char* underHome);

// The system's configuration folders, most important first.
std::vector<std::string> XdgConfigDirs();

// Our own files beside the entries: the record of what was installed, and the
// launcher script (see LauncherScript).
std::string ManifestPath();
std::string LauncherPath();

// In hexadecimal: how the record tells whether a file is still as written.
std::string Sha256(const std::string& content);

// Writes the whole file beside its final name, flushes it to the device and
// renames it over the old one, so a crash leaves either the old or the new
// file; missing folders are made 0700 as the XDG rules ask. Returns 0 or an
// errno. throughLink keeps a file the user links to from elsewhere linked.
int WriteAtomically(const std::string& path, const std::string& content, mode_t mode,
                    bool throughLink = false);

} // namespace vz::verbs
