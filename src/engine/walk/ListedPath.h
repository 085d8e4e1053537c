// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/FailureReason.h"
#include "platform/Files.h"
#include "platform/Result.h"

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
    // The folder that holds name (O_PATH); entries of one folder may share it.
    std::shared_ptr<const UniqueFd> parent;
    EntryInfo above;   // of parent
    std::string name;  // the last name, trailing slashes trimmed
    EntryInfo info;    // of name in parent, a link not followed
    int error = 0;     // why parent or name could not be reached; 0 when found
    // The path ended in "/": it names the folder behind a link rather than the link.
    bool trailingSlash = false;
    // For a link spelled with a trailing slash: 0 when it leads to a folder,
    // else why it does not (ENOTDIR, ENOENT, ELOOP, ...).
    int behindLink = ENOTDIR;

    bool Found() const { return error == 0; }
    int Parent() const { return parent ? parent->Get() : -1; }
    bool HasParent() const { return Parent() >= 0; }
};

// Opens path's folder and looks at its last name (see above). A folder
// entry's trailing slashes are trimmed first. shared: a handle of the same
// folder spelling to use instead of opening it again.
ListedEntry OpenListed(const std::string& path, bool folder,
                       std::shared_ptr<const UniqueFd> shared = nullptr);

// The entry looked at again inside the folder it holds, as it is now: the
// checks made as the run comes to it see what the name holds then, in the
// very folder opened before.
ListedEntry LookedAtAgain(const ListedEntry& entry);

// Opens the entries of one run, each once. Entries whose folder is spelled
// alike share one handle of it, so that a long list of files of one folder
// holds one descriptor, not one per file.
class ListedOpener {
public:
    ListedEntry Open(const std::string& path);

private:
    std::map<std::string, std::weak_ptr<const UniqueFd>> folders_;
};

// What a listed path names, as a look at the path as spelled tells (lstat:
// a trailing slash follows a last link), answered from the entry opened;
// when it names nothing, the errno that look gives.
enum class ListedKind { File, Folder };
Result<ListedKind> KindOfListed(const ListedEntry& entry);

// KindOfListed for a path, decided at once: opened and looked at once, or,
// for a spelling refused whatever it names ("/", "x/.."), looked at by path.
Result<ListedKind> KindOfListedPath(const std::string& path, const ListedEntry& entry);

// Why a listed entry is refused untouched, or nullopt when it is not: the
// root (by its spelling or as the very folder reached), a "." or ".."
// spelling (a folder entry), a device node, and a file on which something is
// mounted (a bind mount of a file kept elsewhere).
std::optional<FailedStep> RefusalOf(const std::string& path, const ListedEntry& entry, bool folder);

} // namespace vz
