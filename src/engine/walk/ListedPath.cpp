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
    const int fd = ::openat(entry.Parent(), entry.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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

// Looks at the entry's folder and its last name through the folder's handle.
void LookInside(ListedEntry& entry)
{
    entry.info = {};
    entry.behindLink = ENOTDIR;
    entry.error = InspectAt(entry.Parent(), "", entry.above);
    if (entry.error == 0)
        entry.error = entry.name.empty() ? ENOENT : InspectAt(entry.Parent(), entry.name, entry.info);
    if (entry.Found() && entry.trailingSlash && entry.info.kind == EntryKind::Symlink) {
        // "link/" names what the link leads to, reached from the folder that
        // holds it: only whether that is a folder is kept.
        const UniqueFd behind(::openat(entry.Parent(), entry.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        entry.behindLink = behind.IsOpen() ? 0 : errno;
    }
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

ListedEntry OpenListed(const std::string& path, bool folder, std::shared_ptr<const UniqueFd> shared)
{
    ListedEntry entry;
    // A file path that ends in "/" names no file: its last name is empty.
    const std::string own = folder ? WithoutTrailingSlashes(path) : path;
    entry.trailingSlash = own.size() < path.size();
    auto [folderPath, name] = SplitOffLastName(own);
    entry.name = std::move(name);
    if (shared && shared->IsOpen()) {
        entry.parent = std::move(shared);
    } else {
        auto opened = std::make_shared<UniqueFd>(OpenFolderPath(folderPath, &entry.error));
        if (!opened->IsOpen())
            return entry;
        entry.parent = std::move(opened);
    }
    LookInside(entry);
    return entry;
}

ListedEntry LookedAtAgain(const ListedEntry& entry)
{
    ListedEntry now;
    now.parent = entry.parent;
    now.name = entry.name;
    now.trailingSlash = entry.trailingSlash;
    now.error = entry.error;
    if (now.HasParent())
        LookInside(now);
    return now;
}

ListedEntry ListedOpener::Open(const std::string& path)
{
    const std::string folderPath = SplitOffLastName(WithoutTrailingSlashes(path)).first;
    std::weak_ptr<const UniqueFd>& known = folders_[folderPath];
    ListedEntry entry = OpenListed(path, true, known.lock());
    if (entry.parent)
        known = entry.parent;
    return entry;
}

Result<ListedKind> KindOfListed(const ListedEntry& entry)
{
    if (!entry.Found())
        return Failure{entry.error, "the listed path names nothing"};
    if (entry.info.kind == EntryKind::Directory)
        return ListedKind::Folder;
    if (!entry.trailingSlash)
        return ListedKind::File;
    // A trailing slash asks for a folder: a link that leads to one names it,
    // anything else is not one.
    if (entry.info.kind == EntryKind::Symlink && entry.behindLink == 0)
        return ListedKind::Folder;
    return Failure{entry.info.kind == EntryKind::Symlink ? entry.behindLink : ENOTDIR, "the listed path names no folder"};
}

Result<ListedKind> KindOfListedPath(const std::string& path, const ListedEntry& entry)
{
    if (!IsRefusedFolderPath(path))
        return KindOfListed(entry);
    // Refused whatever it names; whether it names anything decides only
    // whether the refusal or a plain "not found" is told.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Failure{errno, "the listed path names nothing"};
    return S_ISDIR(st.st_mode) ? ListedKind::Folder : ListedKind::File;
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
