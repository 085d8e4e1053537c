// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailureReason.h"

#include "Errors.h"
#include "FolderHandles.h"
#include "Paths.h"
#include "Translate.h"
#include "platform/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vz {

namespace {

const char* StepWords(FailedStep step)
{
    switch (step) {
    case FailedStep::Open: return N_("cannot open");
    case FailedStep::InUse: return N_("cannot open");
    case FailedStep::Write: return N_("cannot write");
    case FailedStep::Flush: return N_("cannot flush to the disk");
    case FailedStep::Verify: return N_("the last pass did not read back");
    case FailedStep::Rename: return N_("cannot rename");
    case FailedStep::Delete: return N_("cannot delete");
    case FailedStep::List: return N_("cannot list the folder");
    case FailedStep::RemoveFolder: return N_("cannot remove the folder");
    case FailedStep::RefusedRoot:
    case FailedStep::RefusedDotName:
    case FailedStep::RefusedDevice:
    case FailedStep::RefusedMount:
    case FailedStep::RefusedUnconfirmed: return N_("refused");
    case FailedStep::Stopped: return N_("stopped");
    case FailedStep::Replaced: return N_("not overwritten: another file was put under its name after the first pass");
    case FailedStep::Unexpected: return N_("failed unexpectedly");
    }
    return N_("failed");
}

// The folder that holds a failed name, and the name in it: relative names
// stay relative to dirFd; a full path with AT_FDCWD is split at its last slash.
struct HoldingFolder {
    int dirFd = AT_FDCWD;
    std::string folder;  // relative to dirFd; "." for dirFd itself
    std::string name;
};

HoldingFolder HoldingFolderOf(int dirFd, const std::string& name)
{
    const std::string trimmed = WithoutTrailingSlashes(name);
    return HoldingFolder{dirFd, FolderOf(trimmed), NameOf(trimmed)};
}

std::string UserName(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && entry.pw_name)
        return entry.pw_name;
    return Format(_("user %1"), {std::to_string(uid)});
}

// The chattr marks of a regular file or folder. FS_IOC_GETFLAGS needs a real
// open; it is made without following a link and without blocking, and only
// for kinds whose open has no side effect (never a FIFO or a device).
std::optional<unsigned> AttributeFlags(int dirFd, const std::string& name, bool isFolder)
{
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (isFolder)
        flags |= O_DIRECTORY;
    UniqueFd fd(::openat(dirFd, name.c_str(), flags));
    if (!fd.IsOpen())
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return std::nullopt;
    int attributes = 0;
    if (::ioctl(fd.Get(), FS_IOC_GETFLAGS, &attributes) != 0)
        return std::nullopt;
    return static_cast<unsigned>(attributes);
}

std::optional<unsigned> FolderAttributeFlags(const HoldingFolder& place)
{
    return AttributeFlags(place.dirFd, place.folder, true);
}

enum class Marked { File, Folder, HoldingFolder };

std::string MarkHint(unsigned attributes, Marked what)
{
    // Whole sentences, so that a translation can make the words agree.
    if (attributes & FS_IMMUTABLE_FL) {
        switch (what) {
        case Marked::File:
            return _("The file is marked immutable (chattr +i): nothing can change, rename or remove it until the "
                     "mark is taken off (chattr -i, as root).");
        case Marked::Folder:
            return _("The folder is marked immutable (chattr +i): nothing can change, rename or remove it until the "
                     "mark is taken off (chattr -i, as root).");
        case Marked::HoldingFolder:
            return _("The folder that holds it is marked immutable (chattr +i): nothing can change, rename or "
                     "remove it until the mark is taken off (chattr -i, as root).");
        }
    }
    if (attributes & FS_APPEND_FL) {
        switch (what) {
        case Marked::File:
            return _("The file is marked append-only (chattr +a): it can only grow; it cannot be overwritten, "
                     "renamed or removed until the mark is taken off (chattr -a, as root).");
        case Marked::Folder:
            return _("The folder is marked append-only (chattr +a): it can only grow; it cannot be overwritten, "
                     "renamed or removed until the mark is taken off (chattr -a, as root).");
        case Marked::HoldingFolder:
            return _("The folder that holds it is marked append-only (chattr +a): it can only grow; it cannot be "
                     "overwritten, renamed or removed until the mark is taken off (chattr -a, as root).");
        }
    }
    return {};
}

struct Holder {
    long pid = 0;
    std::string program;
};

std::string ProgramName(long pid)
{
    std::string comm;
    UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.IsOpen()) {
        char buffer[64];
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got > 0)
            comm.assign(buffer, static_cast<std::size_t>(got));
    }
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0'))
        comm.pop_back();
    return comm.empty() ? std::string("a program") : comm;
}

// The processes that hold the file (device and inode) open, as far as /proc
// lets this user see: other users' processes are passed over unread. The scan
// is bounded in time, since the window waits for it before the failure box
// (about 15 ms for 150 processes with 1,000 open files here); on a system with
// a great many open files it may then miss a holder, never name a wrong one.
std::vector<Holder> HoldersOf(dev_t device, ino_t inode)
{
    constexpr std::size_t kMaxHolders = 4;
    constexpr auto kMaxTime = std::chrono::milliseconds(250);
    const auto deadline = std::chrono::steady_clock::now() + kMaxTime;
    std::vector<Holder> holders;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return holders;
    std::size_t looks = 0;
    bool inTime = true;
    auto stillInTime = [&] {
        // The clock is read once every 256 looks.
        if ((++looks & 0xFF) == 0 && std::chrono::steady_clock::now() > deadline)
            inTime = false;
        return inTime;
    };
    while (holders.size() < kMaxHolders && stillInTime()) {
        const dirent* process = ::readdir(proc);
        if (process == nullptr)
            break;
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (end == process->d_name || *end != '\0' || pid <= 0)
            continue;
        const std::string processFolder = std::string("/proc/") + process->d_name;
        // A program that runs from the file holds it without a descriptor.
        struct stat exe {};
        bool holds = ::stat((processFolder + "/exe").c_str(), &exe) == 0 && exe.st_dev == device &&
                     exe.st_ino == inode;
        DIR* fds = holds ? nullptr : ::opendir((processFolder + "/fd").c_str());
        if (fds == nullptr) {
            if (holds)
                holders.push_back(Holder{pid, ProgramName(pid)});
            continue;
        }
        while (!holds && stillInTime()) {
            const dirent* entry = ::readdir(fds);
            if (entry == nullptr)
                break;
            if (entry->d_name[0] == '.')
                continue;
            struct stat st {};
            // The fd entries are links that lead to the open file itself.
            if (::fstatat(::dirfd(fds), entry->d_name, &st, 0) == 0 && st.st_dev == device && st.st_ino == inode)
                holds = true;
        }
        ::closedir(fds);
        if (holds)
            holders.push_back(Holder{pid, ProgramName(pid)});
    }
    ::closedir(proc);
    return holders;
}

std::string HoldersHint(const std::vector<Holder>& holders)
{
    if (holders.empty())
        return {};
    std::string list;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const std::string holder =
            Format(_("%1 (process %2)"), {holders[i].program, std::to_string(holders[i].pid)});
        if (i == 0)
            list = holder;
        else if (i + 1 == holders.size())
            list = Format(_("%1 and %2"), {list, holder});
        else
            list += ", " + holder;
    }
    return Format(_("It is in use by %1; close it there, or end that program, and try again."), {list});
}

bool IsWriteAccess(FailedStep step)
{
    return step == FailedStep::Open || step == FailedStep::InUse || step == FailedStep::Write;
}

// No permission: for the content it is the file's own mode that counts, for a
// name (rename, delete, folder removal, listing) the folder that holds it.
std::string PermissionHint(FailedStep step, const HoldingFolder& place, const std::string& target,
                           const struct stat* own)
{
    const std::string you = Format(_("you (%1)"), {UserName(::geteuid())});
    if (IsWriteAccess(step) && own != nullptr) {
        // A pass only writes: read and write are told apart, so a file that
        // may be written but not read is not said to refuse the write.
        const bool writable = ::faccessat(place.dirFd, target.c_str(), W_OK, AT_EACCESS) == 0;
        const bool readable = ::faccessat(place.dirFd, target.c_str(), R_OK, AT_EACCESS) == 0;
        const std::string owner = UserName(own->st_uid);
        if (!writable && !readable)
            return Format(_("No permission: it belongs to %1, and %2 may neither read nor write it."), {owner, you});
        if (!writable)
            return Format(_("No permission: it belongs to %1, and %2 may not write to it."), {owner, you});
        if (!readable)
            return Format(_("No permission: it belongs to %1, and %2 may write to it but not read it."), {owner, you});
    }
    if (step == FailedStep::List && own != nullptr)
        return Format(_("No permission: the folder belongs to %1, and %2 may not read it."),
                      {UserName(own->st_uid), you});
    struct stat folder {};
    if (::fstatat(place.dirFd, place.folder.c_str(), &folder, 0) != 0)
        return _("No permission to change the folder that holds it.");
    // A shared folder such as /tmp: anyone may add names, but only the owner
    // of a name (or of the folder) may rename or remove it.
    if ((folder.st_mode & S_ISVTX) && own != nullptr && own->st_uid != ::geteuid() && folder.st_uid != ::geteuid())
        return Format(_("No permission: it is in a shared folder, where only the owner of a name may rename or remove "
                        "it, and it belongs to %1, not to %2."),
                      {UserName(own->st_uid), you});
    return Format(_("No permission: the folder that holds it belongs to %1, and %2 may not change it."),
                  {UserName(folder.st_uid), you});
}

// Which mount sits on name in dirFd, in words: its source and file-system
// type, and the place of the source it shows when that is not the source's
// root (a bind mount of a folder or file kept elsewhere).
std::string MountWords(int dirFd, const std::string& name)
{
    EntryInfo entry;
    if (InspectAt(dirFd, name, entry) != 0 || entry.mountId == 0)
        return _("another file system, or another place bound here,");
    const Result<Mount> mount = MountWithId(entry.mountId);
    if (!mount)
        return _("another file system, or another place bound here,");
    const std::string text = mount->source + " (" + mount->type + ")";
    return mount->root == "/" ? text : Format(_("%1, its %2,"), {text, mount->root});
}

std::string RefusalWords(FailedStep step, int dirFd, const std::string& name)
{
    switch (step) {
    case FailedStep::RefusedRoot: return _("it is the root folder, the whole system, which is never wiped as a whole.");
    case FailedStep::RefusedDotName:
        return _("a path that ends in \".\" or \"..\" names another folder than it spells; list that folder by its "
                 "own name.");
    case FailedStep::RefusedDevice: return _("a device: its content is not overwritten; use a disk-wiping tool.");
    case FailedStep::RefusedMount:
        return Format(_("a mount point: %1 is mounted on it; nothing of what is mounted there is wiped, nor the "
                        "folders that hold it."),
                      {MountWords(dirFd, name)});
    case FailedStep::RefusedUnconfirmed:
        return _("it is a home folder, a system folder or a mount point that was not asked about before the run "
                 "(the path leads somewhere else now).");
    default: return {};
    }
}

} // namespace

bool IsRefusal(FailedStep step)
{
    switch (step) {
    case FailedStep::RefusedRoot:
    case FailedStep::RefusedDotName:
    case FailedStep::RefusedDevice:
    case FailedStep::RefusedMount:
    case FailedStep::RefusedUnconfirmed: return true;
    default: return false;
    }
}

std::string DescribeFailure(FailedStep step, int error, int dirFd, const std::string& name)
{
    std::string reason = _(StepWords(step));
    if (IsRefusal(step))
        return reason + ": " + RefusalWords(step, dirFd, name);
    if (step == FailedStep::InUse) {
        reason += ": " + _("the file is open in another program.");
    } else if (step == FailedStep::Verify && error == 0) {
        reason += ": " + _("the disk gave back other bytes than the pass wrote, so the old ones may remain; the file "
                           "is kept.");
    } else if (error != 0) {
        reason += ": " + SystemErrorText(error) + ".";
    } else {
        reason += ".";
    }
    if (name.empty())
        return reason;

    const HoldingFolder place = HoldingFolderOf(dirFd, name);
    const std::string& target = name;
    struct stat own {};
    const bool exists = ::fstatat(dirFd, target.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isFolder = exists && S_ISDIR(own.st_mode);
    const bool hasContent = exists && (S_ISREG(own.st_mode) || isFolder);

    std::vector<std::string> hints;
    auto add = [&hints](std::string hint) {
        if (!hint.empty())
            hints.push_back(std::move(hint));
    };

    if (error == EROFS)
        add(_("The file system that holds it is mounted read-only: nothing on it can be changed."));

    if (error == EPERM || error == EACCES) {
        std::string mark;
        if (hasContent) {
            if (const auto marks = AttributeFlags(dirFd, target, isFolder))
                mark = MarkHint(*marks, isFolder ? Marked::Folder : Marked::File);
        }
        // Renaming or removing a name changes the folder above it, so that
        // folder's marks count too.
        if (mark.empty() && !IsWriteAccess(step)) {
            if (const auto folderMarks = FolderAttributeFlags(place))
                mark = MarkHint(*folderMarks, Marked::HoldingFolder);
        }
        if (!mark.empty())
            add(mark);
        else
            add(PermissionHint(step, place, target, exists ? &own : nullptr));
    }

    if (error == EBUSY && exists && IsMountPointAt(dirFd, target))
        add(_("It is a mount point: another file system (or another place, bound here) is mounted on it, and it "
              "cannot be removed while it is mounted."));

    if (step == FailedStep::RemoveFolder && (error == ENOTEMPTY || error == EEXIST))
        add(_("The folder still holds something that was not wiped."));

    if ((step == FailedStep::InUse || error == ETXTBSY || (error == EBUSY && !isFolder)) && exists &&
        S_ISREG(own.st_mode))
        add(HoldersHint(HoldersOf(own.st_dev, own.st_ino)));

    for (const std::string& hint : hints)
        reason += " " + hint;
    return reason;
}

} // namespace vz
