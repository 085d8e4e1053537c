// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/EntryCaveat.h"

#include <fcntl.h>

namespace vz {

namespace {

// The entry itself, opened inside the folder OpenListed holds, never through
// a link. A regular file is opened for reading so that its map and
// attributes can be asked for; where that is refused (no read permission,
// a lease another program holds), an O_PATH handle still tells its file
// system. Nothing of the file is changed either way.
UniqueFd OpenEntry(const ListedEntry& entry)
{
    if (entry.info.kind == EntryKind::Directory)
        return UniqueFd(::openat(entry.Parent(), entry.name.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd file(::openat(entry.Parent(), entry.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        file.Reset(::openat(entry.Parent(), entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return file;
}

} // namespace

std::optional<std::string> OverwriteCaveatOf(const ListedEntry& entry, const StorageInfo& storage)
{
    if (!entry.Found())
        return std::nullopt;
    const bool file = entry.info.kind == EntryKind::RegularFile && !entry.trailingSlash;
    if (!file && entry.info.kind != EntryKind::Directory)
        return std::nullopt;
    const UniqueFd fd = OpenEntry(entry);
    EntryInfo opened;
    // Something else under the name by now is not what was looked at: the
    // run decides about it when it comes to it.
    if (!fd.IsOpen() || InspectAt(fd.Get(), "", opened) != 0 || !SameFile(opened, entry.info))
        return std::nullopt;
    return storage.OverwriteCaveat(fd.Get());
}

} // namespace vz
