// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Thunar's custom-actions file (uca.xml), edited in place: only our own
// <action> elements are taken out or put in, every other byte of the user's
// file stays as it was.

#include <optional>
#include <string>
#include <vector>

#include "settings/FileManagerVerbsManifest.h"

namespace vz::verbs {

struct UcaEdit {
    bool ok = false;
    std::string text;   // the edited file when ok
    std::string error;  // why the file could not be read, when not ok
};

// Takes out every <action> directly under <actions> whose <unique-id> is one of
// ids (together with the line break right after it), then puts additions just
// before </actions>. original must be UTF-8 XML with <actions> as its root.
UcaEdit EditUcaXml(const std::string& original, const std::vector<std::string>& ids,
                   const std::string& additions);

// Merges our two actions into uca.xml. Without a user file Thunar reads the
// system one, so a new user file starts from that one's content: the user's
// menu keeps its system actions. Returns the record for the manifest.
std::optional<RecordedThunar> InstallThunarActions(const std::string& path, const std::string& additions,
                                                   const Manifest& recorded, std::vector<std::string>& messages);

// Takes our actions out again; a file we created goes when nothing but the
// content it started from is left. False when the file could not be edited.
bool RemoveThunarActions(const RecordedThunar& record, std::vector<std::string>& messages);

} // namespace vz::verbs
