// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/remnants/TrashFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "platform/ExtentMap.h"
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

// What stands under a name of this user's trash: nothing, a folder to use,
// or something that is passed over and why.
enum class TrashLook { Missing, Usable, PassedOver };

TrashLook LookAtTrash(const std::string& path, PassedOverTrash::Why& why)
{
    struct stat st {};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return TrashLook::Missing;
    if (S_ISLNK(st.st_mode))
        why = PassedOverTrash::Why::Link;
    else if (!S_ISDIR(st.st_mode))
        why = PassedOverTrash::Why::NotFolder;
    else if (st.st_uid != ::geteuid())
        why = PassedOverTrash::Why::OtherOwner;
    else
        return OwnFolder(path).IsOpen() ? TrashLook::Usable : TrashLook::Missing;
    return TrashLook::PassedOver;
}

// A $topdir/.Trash is shared by the users of the drive; it is used only as
// the freedesktop.org trash rules allow: a real folder with the sticky bit,
// so that no user can move another's folder inside it. Else why says what
// it is.
bool SharedTrashUsable(const std::string& topdir, PassedOverTrash::Why& why)
{
    struct stat st {};
    if (::lstat((topdir + "/.Trash").c_str(), &st) != 0)
        return false;
    why = S_ISLNK(st.st_mode)    ? PassedOverTrash::Why::Link
          : !S_ISDIR(st.st_mode) ? PassedOverTrash::Why::NotFolder
                                 : PassedOverTrash::Why::NotSticky;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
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
void DropDirectorySize(int trashFd, const std::string& name)
{
    // Read and replaced inside the trash folder held open, by way of its
    // handle's own name in /proc: never through a path that someone could
    // have pointed elsewhere since the folder was checked.
    const std::string path = "/proc/self/fd/" + std::to_string(trashFd) + "/directorysizes";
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

// Forgets the item name of the trash folder held open as trashFd, whose
// info/ is held open as infoFd (-1 when it has none).
void ForgetAt(int trashFd, int infoFd, const std::string& name)
{
    if (infoFd >= 0)
        DeleteAt(infoFd, name + ".trashinfo");
    DropDirectorySize(trashFd, name);
}

} // namespace

std::vector<std::string> FindTrashFolders(const std::string& homeTrash, const std::vector<std::string>& topdirs,
                                          std::vector<PassedOverTrash>* passedOver)
{
    std::vector<std::string> found;
    std::vector<PassedOverTrash> skipped;
    // The home trash may lie at the top of a mount of its own, and a drive
    // mounted twice is in the table twice: each folder is taken or said once.
    const auto known = [&](const std::string& candidate) {
        return std::find(found.begin(), found.end(), candidate) != found.end()
               || std::any_of(skipped.begin(), skipped.end(),
                              [&](const PassedOverTrash& folder) { return folder.path == candidate; });
    };
    const auto consider = [&](const std::string& candidate) {
        if (known(candidate))
            return;
        PassedOverTrash::Why why{};
        const TrashLook look = LookAtTrash(candidate, why);
        if (look == TrashLook::Usable)
            found.push_back(candidate);
        else if (look == TrashLook::PassedOver)
            skipped.push_back({candidate, why});
    };
    const std::string home = homeTrash.empty() ? HomeTrash() : homeTrash;
    if (!home.empty())
        consider(home);
    const std::string uid = std::to_string(::geteuid());
    for (const std::string& point : topdirs.empty() ? MountPoints() : topdirs) {
        const std::string top = point == "/" ? std::string() : point;
        PassedOverTrash::Why why{};
        if (SharedTrashUsable(point, why)) {
            consider(top + "/.Trash/" + uid);
        } else if (struct stat st {}; !known(top + "/.Trash/" + uid)
                   && ::fstatat(AT_FDCWD, (top + "/.Trash/" + uid).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // Only looked at: said when this user has a trash folder there.
            skipped.push_back({top + "/.Trash/" + uid, why});
        }
        consider(top + "/.Trash-" + uid);
    }
    if (passedOver != nullptr)
        passedOver->insert(passedOver->end(), skipped.begin(), skipped.end());
    return found;
}

void ForgetTrashItem(const std::string& trashFolder, const std::string& name)
{
    const UniqueFd trash = OwnFolder(trashFolder);
    if (!trash.IsOpen())
        return;
    const UniqueFd info = OwnFolderAt(trash.Get(), "info");
    ForgetAt(trash.Get(), info.IsOpen() ? info.Get() : -1, name);
}

bool ShredTrash(const std::vector<std::string>& trashFolders, const TrashItemShred& shredItem,
                const std::function<bool()>& stopped)
{
    bool all = true;
    for (const std::string& folder : trashFolders) {
        const UniqueFd trash = OwnFolder(folder);
        const UniqueFd files = trash.IsOpen() ? OwnFolderAt(trash.Get(), "files") : UniqueFd();
        // Not this user's own folder (FindTrashFolders said so), or nothing
        // was ever trashed there.
        if (!files.IsOpen())
            continue;
        int error = 0;
        const std::optional<std::vector<DirEntry>> items = ListFolder(files.Get(), &error);
        if (!items) {
            all = false;
            continue;
        }
        const UniqueFd info = OwnFolderAt(trash.Get(), "info");
        for (const DirEntry& item : *items) {
            if (stopped())
                return false;
            if (shredItem(files.Get(), item.name, folder + "/files/" + item.name))
                ForgetAt(trash.Get(), info.IsOpen() ? info.Get() : -1, item.name);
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
        [&](int filesFd, const std::string& name, const std::string& path) {
            return shredder.ShredEntryAt(filesFd, name, path, passes);
        },
        [&] { return state.StopRequested; });
}

} // namespace vz
