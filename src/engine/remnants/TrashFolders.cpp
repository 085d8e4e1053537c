// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/remnants/TrashFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "platform/FolderHandles.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/RegistryCharacters.h"
#include "platform/WholeFiles.h"

namespace vz {

namespace {

std::string HomeTrash()
{
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? std::string() : data + "/Trash";
}

std::vector<std::string> MountPoints()
{
    std::vector<std::string> points;
    if (const Result<std::vector<Mount>> mounts = ReadMountTable()) {
        for (const Mount& mount : *mounts)
            points.push_back(mount.point);
    }
    return points;
}

// A handle on a folder of this user's: a link under the last name is not
// followed, and a folder of another owner is not opened for us.
UniqueFd OwnFolderAt(int dirFd, const std::string& name)
{
    int error = 0;
    UniqueFd folder = OpenFolderAt(dirFd, name, &error);
    struct stat st {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return folder;
}

UniqueFd OwnFolder(const std::string& path)
{
    return OwnFolderAt(AT_FDCWD, WithoutTrailingSlashes(path));
}

// A $topdir/.Trash is shared by the users of the drive; it is used only as
// the freedesktop.org trash rules allow: a real folder with the sticky bit, so that no
// user can move another's folder inside it.
bool SharedTrashUsable(const std::string& topdir)
{
    struct stat st {};
    return ::lstat((topdir + "/.Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

std::string PercentDecoded(const std::string& text)
{
    using registry_text::HexDigit;
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// directorysizes without the line of name: "<size> <mtime> <percent-encoded name>".
void DropDirectorySize(int trashFd, const std::string& trashFolder, const std::string& name)
{
    const std::string path = trashFolder + "/directorysizes";
    struct stat st {};
    if (::fstatat(trashFd, "directorysizes", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    int error = 0;
    const std::optional<std::string> bytes = ReadWholeFile(path, &error, ReadableKinds::RegularOnly);
    if (!bytes)
        return;
    std::string kept;
    bool dropped = false;
    std::istringstream lines(*bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string size, mtime, encoded;
        if (fields >> size >> mtime >> encoded && PercentDecoded(encoded) == name) {
            dropped = true;
            continue;
        }
        kept += line + "\n";
    }
    if (!dropped)
        return;
    AtomicWriteOptions options;
    options.mode = st.st_mode & 07777;
    WriteFileAtomically(path, kept, options);
}

} // namespace

std::vector<std::string> FindTrashFolders(const std::string& homeTrash, const std::vector<std::string>& topdirs)
{
    std::vector<std::string> found;
    const std::string home = homeTrash.empty() ? HomeTrash() : homeTrash;
    if (!home.empty() && OwnFolder(home).IsOpen())
        found.push_back(home);
    const std::string uid = std::to_string(::geteuid());
    for (const std::string& point : topdirs.empty() ? MountPoints() : topdirs) {
        const std::string top = point == "/" ? std::string() : point;
        std::vector<std::string> candidates;
        if (SharedTrashUsable(point))
            candidates.push_back(top + "/.Trash/" + uid);
        candidates.push_back(top + "/.Trash-" + uid);
        for (const std::string& candidate : candidates) {
            // The home trash may lie at the top of a mount of its own.
            bool known = false;
            for (const std::string& path : found)
                known = known || path == candidate;
            if (!known && OwnFolder(candidate).IsOpen())
                found.push_back(candidate);
        }
    }
    return found;
}

std::vector<std::string> TrashItems(const std::string& trashFolder)
{
    std::vector<std::string> items;
    const UniqueFd trash = OwnFolder(trashFolder);
    if (!trash.IsOpen())
        return items;
    const UniqueFd files = OwnFolderAt(trash.Get(), "files");
    int error = 0;
    if (!files.IsOpen())
        return items;
    if (const auto entries = ListFolder(files.Get(), &error))
        for (const DirEntry& entry : *entries)
            items.push_back(trashFolder + "/files/" + entry.name);
    return items;
}

void ForgetTrashItem(const std::string& trashFolder, const std::string& name)
{
    const UniqueFd trash = OwnFolder(trashFolder);
    if (!trash.IsOpen())
        return;
    if (const UniqueFd info = OwnFolderAt(trash.Get(), "info"); info.IsOpen())
        DeleteAt(info.Get(), name + ".trashinfo");
    DropDirectorySize(trash.Get(), trashFolder, name);
}

bool ShredTrash(const std::vector<std::string>& trashFolders,
                const std::function<bool(const std::string& item)>& shredItem, const std::function<bool()>& stopped)
{
    bool all = true;
    for (const std::string& folder : trashFolders) {
        for (const std::string& item : TrashItems(folder)) {
            if (stopped())
                return false;
            if (shredItem(item))
                ForgetTrashItem(folder, NameOf(item));
            else
                all = false;
        }
    }
    return all;
}

bool ShredTrash(const std::vector<std::string>& trashFolders, Shredder& shredder, int passes,
                const EngineState& state)
{
    return ShredTrash(
        trashFolders,
        [&](const std::string& item) {
            if (FileExists(item))
                return shredder.ShredFile(item, passes);
            if (DirectoryExists(item))
                return shredder.ShredFolder(item);
            return true;  // gone meanwhile: nothing of it is left
        },
        [&] { return state.StopRequested; });
}

} // namespace vz
