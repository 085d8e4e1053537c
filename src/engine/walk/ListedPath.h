// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/FailureReason.h"
#include "platform/Files.h"

namespace vz {

// How a path given as a list entry is read and opened. A listed path is
// resolved once: the folder that holds its last name is opened as the user
// spelled it, links in it followed, and from then on every check and all of
// the work go through that handle and the last name, which is never
// followed. A folder of the path swapped for a link after that leads nowhere.

// The folder that holds the path's last name, as the user spelled it, and
// that name: "/a/b" is "/a/" and "b", "b" is "." and "b", "/a/" is "/a/" and "".
std::pair<std::string, std::string> SplitOffLastName(const std::string& path);

// A folder entry that is refused untouched by its spelling alone: the empty
// path, the root in any spelling ("/", "//", "/.", "/tmp/.."), and a path
// whose last name is "." or "..".
bool IsRefusedFolderPath(const std::string& path);

// A list entry, opened once.
struct ListedEntry {
    UniqueFd parent;   // the folder that holds name (O_PATH)
    EntryInfo above;   // of parent
    std::string name;  // the last name, trailing slashes trimmed
    EntryInfo info;    // of name in parent, a link not followed
    int error = 0;     // why parent or name could not be reached; 0 when found
    // The path ended in "/": it names the folder behind a link rather than the link.
    bool trailingSlash = false;

    bool Found() const { return error == 0; }
};

// Opens path's folder and looks at its last name (see above). A folder
// entry's trailing slashes are trimmed first.
ListedEntry OpenListed(const std::string& path, bool folder);

// Why a listed entry is refused untouched, or nullopt when it is not: the
// root (by its spelling or as the very folder reached), a "." or ".."
// spelling (a folder entry), a device node, and a file on which something is
// mounted (a bind mount of a file kept elsewhere).
std::optional<FailedStep> RefusalOf(const std::string& path, const ListedEntry& entry, bool folder);

} // namespace vz
