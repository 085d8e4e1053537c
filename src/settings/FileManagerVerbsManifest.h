// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record of the context-menu entries installed for this user, so that
// removal takes away exactly what was written.

#include <optional>
#include <string>
#include <vector>

namespace vz::verbs {

struct RecordedFile {
    std::string path;
    std::string sha;  // of the content as written
};

struct RecordedThunar {
    std::string path;       // the uca.xml our actions were merged into
    bool created = false;   // the file did not exist before we added to it
    std::string seedSha;    // when created: its content without our actions
};

struct Manifest {
    std::vector<RecordedFile> files;
    std::optional<RecordedThunar> thunar;
};

// Reads the manifest; a missing one is empty. A manifest that exists but
// cannot be read adds a message.
Manifest LoadManifest(std::vector<std::string>& messages);

// Writes the manifest; an empty one is removed, with our folder once nothing
// else is left in it. A failure adds a message.
void StoreManifest(const Manifest& manifest, std::vector<std::string>& messages);

// The record of the file at path; null when there is none.
const RecordedFile* FindRecord(const Manifest& manifest, const std::string& path);

} // namespace vz::verbs
