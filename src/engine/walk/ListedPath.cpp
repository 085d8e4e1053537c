// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/walk/ListedPath.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace vz {

namespace {

// The root is never shredded as a folder, whichever way it is spelled ("/",
// "//", "/.", "/tmp/.."). Reached through links, it is known only once opened
// (RefusalOf).
bool NamesRoot(const std::string& path)
{
    if (path.empty())
        return false;
    if (path.front() == '/') {
        std::vector<std::string_view> parts;
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        if (parts.empty())
            return true;
    }
    return false;
}

// The folder entry is the root folder itself, or (spelled with a trailing
// slash) a link that leads to it.
bool IsRootFolder(const ListedEntry& entry)
{
    EntryInfo root;
    if (InspectAt(AT_FDCWD, "/", root) != 0)
        return false;
    if (entry.info.kind == EntryKind::Directory)
        return SameFile(entry.info, root);
    if (entry.info.kind != EntryKind::Symlink || !entry.trailingSlash)
        return false;
    // Where the link leads, reached from the folder that holds it.
    const int fd = ::openat(entry.parent.Get(), entry.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const UniqueFd behind(fd);
    EntryInfo target;
    return behind.IsOpen() && InspectAt(behind.Get(), "", target) == 0 && SameFile(target, root);
}

// "x/." and "x/.." name a folder other than the one they spell: "link/." is
// the folder behind a link, which is never entered, and "x/.." is the folder
// above x, maybe somewhere else altogether when x is a link. Such a path is
// refused whole, as rm refuses it, instead of guessing what was meant.
bool EndsInDotName(const std::string& trimmed)
{
    const std::string_view last = std::string_view(trimmed).substr(trimmed.rfind('/') + 1);
    return last == "." || last == "..";
}

} // namespace

std::pair<std::string, std::string> SplitOffLastName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool IsRefusedFolderPath(const std::string& path)
{
    return path.empty() || NamesRoot(path) || EndsInDotName(WithoutTrailingSlashes(path));
}

ListedEntry OpenListed(const std::string& path, bool folder)
{
    ListedEntry entry;
    // A file path that ends in "/" names no file: its last name is empty.
    const std::string own = folder ? WithoutTrailingSlashes(path) : path;
    entry.trailingSlash = own.size() < path.size();
    auto [folderPath, name] = SplitOffLastName(own);
    entry.name = std::move(name);
    entry.parent = OpenFolderPath(folderPath, &entry.error);
    if (!entry.parent.IsOpen())
        return entry;
    entry.error = InspectAt(entry.parent.Get(), "", entry.above);
    if (entry.error == 0)
        entry.error = entry.name.empty() ? ENOENT : InspectAt(entry.parent.Get(), entry.name, entry.info);
    return entry;
}

std::optional<FailedStep> RefusalOf(const std::string& path, const ListedEntry& entry, bool folder)
{
    if (path.empty() || NamesRoot(path))
        return FailedStep::RefusedRoot;
    if (folder && EndsInDotName(WithoutTrailingSlashes(path)))
        return FailedStep::RefusedDotName;
    if (!entry.Found())
        return std::nullopt;
    if (folder && IsRootFolder(entry))
        return FailedStep::RefusedRoot;
    if (entry.info.kind == EntryKind::Other && (S_ISBLK(entry.info.mode) || S_ISCHR(entry.info.mode)))
        return FailedStep::RefusedDevice;
    // A folder that is a mount point is asked about before the run (a whole
    // file system, meant or not); a file on which something is mounted is
    // never what its name says: overwriting it would change the file bound
    // there from elsewhere, and the delete would fail anyway.
    if (entry.info.kind != EntryKind::Directory && entry.info.kind != EntryKind::Symlink
        && IsOtherMount(entry.above, entry.info))
        return FailedStep::RefusedMount;
    return std::nullopt;
}

} // namespace vz
