// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageInfo.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <utility>

#include "FolderHandles.h"
#include "WholeFiles.h"

namespace vz {

namespace {

// Not in every kernel's headers: these file systems live outside the tree
// or came late.
constexpr unsigned long kZfsMagic = 0x2FC12FC1;
constexpr unsigned long kBcachefsMagic = 0xCA451A4E;

struct KnownFileSystem {
    unsigned long magic;
    const char* name;
    StoragePlace::Layout layout;
};

constexpr KnownFileSystem kKnown[] = {
    {BTRFS_SUPER_MAGIC, "Btrfs", StoragePlace::Layout::CopyOnWrite},
    {kZfsMagic, "ZFS", StoragePlace::Layout::CopyOnWrite},
    {kBcachefsMagic, "bcachefs", StoragePlace::Layout::CopyOnWrite},
    {F2FS_SUPER_MAGIC, "F2FS", StoragePlace::Layout::LogStructured},
    {NILFS_SUPER_MAGIC, "NILFS", StoragePlace::Layout::LogStructured},
    {EXT4_SUPER_MAGIC, "ext4", StoragePlace::Layout::InPlace},  // ext2 and ext3 share the magic
    {XFS_SUPER_MAGIC, "XFS", StoragePlace::Layout::InPlace},
};

bool HasOption(const std::string& options, const std::string& option)
{
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t comma = options.find(',', start);
        const std::size_t end = comma == std::string::npos ? options.size() : comma;
        if (options.compare(start, end - start, option) == 0)
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

// The super options of the mount with this id, from /proc/self/mountinfo:
// "id parent maj:min root point options [optional...] - type source super".
std::string SuperOptionsOf(std::uint64_t mountId)
{
    int error = 0;
    const std::optional<std::string> table = ReadWholeFile("/proc/self/mountinfo", &error);
    if (!table)
        return {};
    std::istringstream lines(*table);
    std::string line;
    const std::string id = std::to_string(mountId) + " ";
    while (std::getline(lines, line)) {
        if (line.compare(0, id.size(), id) != 0)
            continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            return {};
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source, super;
        rest >> type >> source >> super;
        return super;
    }
    return {};
}

std::optional<bool> ReadFlag(const std::string& file)
{
    int error = 0;
    const std::optional<std::string> text = ReadWholeFile(file, &error, ReadableKinds::RegularOnly);
    if (!text || text->empty())
        return std::nullopt;
    if ((*text)[0] == '0')
        return false;
    if ((*text)[0] == '1')
        return true;
    return std::nullopt;
}

} // namespace

StorageInfo::StorageInfo(std::string sysfsRoot, FactsOf facts)
    : sysfsRoot_(std::move(sysfsRoot)), facts_(facts ? std::move(facts) : FactsOf(&StorageInfo::SystemFacts))
{
}

std::optional<PathFacts> StorageInfo::SystemFacts(const std::string& path)
{
    // O_PATH: nothing of the file is opened, so a FIFO or device cannot block
    // and a link is looked at as itself.
    UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return std::nullopt;
    struct statfs fs {};
    struct stat st {};
    if (::fstatfs(fd.Get(), &fs) != 0 || ::fstat(fd.Get(), &st) != 0)
        return std::nullopt;
    PathFacts facts;
    facts.fileSystemType = static_cast<unsigned long>(fs.f_type);
    facts.device = st.st_dev;
    struct statx sx {};
    if (::statx(fd.Get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        facts.mountOptions = SuperOptionsOf(sx.stx_mnt_id);
    return facts;
}

std::optional<bool> StorageInfo::Rotational(dev_t device) const
{
    // Major 0 is an anonymous device (Btrfs subvolumes, tmpfs, overlay,
    // network file systems): no block device answers for it.
    if (::major(device) == 0)
        return std::nullopt;
    const std::string node =
        sysfsRoot_ + "/dev/block/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
    if (std::optional<bool> own = ReadFlag(node + "/queue/rotational"))
        return own;
    // A partition has no queue of its own; its disk is the folder above it
    // (the link in /sys/dev/block leads into the disk's folder).
    struct stat st {};
    if (::stat((node + "/partition").c_str(), &st) == 0)
        return ReadFlag(node + "/../queue/rotational");
    return std::nullopt;
}

StoragePlace StorageInfo::PlaceOf(const std::string& path) const
{
    StoragePlace place;
    const std::optional<PathFacts> facts = facts_(path);
    if (!facts)
        return place;
    for (const KnownFileSystem& known : kKnown) {
        if (known.magic == facts->fileSystemType) {
            place.layout = known.layout;
            place.fileSystem = known.name;
        }
    }
    if (place.fileSystem == "ext4" && HasOption(facts->mountOptions, "data=journal"))
        place.layout = StoragePlace::Layout::DataJournalled;
    place.rotational = Rotational(facts->device);
    return place;
}

std::optional<std::string> StorageInfo::OverwriteCaveat(const std::string& path) const
{
    return OverwriteCaveatFor(PlaceOf(path));
}

std::optional<std::string> OverwriteCaveatFor(const StoragePlace& place)
{
    std::string why;
    switch (place.layout) {
    case StoragePlace::Layout::CopyOnWrite:
        why = place.fileSystem +
              " is a copy-on-write file system: an overwrite goes to new blocks, and the old content can stay in "
              "the old ones and in snapshots.";
        break;
    case StoragePlace::Layout::LogStructured:
        why = place.fileSystem +
              " is a log-structured file system: an overwrite goes to a new place in its log, and the old content "
              "can stay where it was until that space is reused.";
        break;
    case StoragePlace::Layout::DataJournalled:
        why = "The file system keeps a journal of all data (data=journal): copies of the content can stay in the "
              "journal.";
        break;
    case StoragePlace::Layout::InPlace:
    case StoragePlace::Layout::Unknown:
        break;
    }
    if (place.rotational == false) {
        if (!why.empty())
            why += " ";
        why += "Its drive reports that it does not spin (an SSD or other flash memory): the drive itself writes an "
               "overwrite to fresh cells, and the old content can stay in cells no program can reach.";
    }
    if (why.empty())
        return std::nullopt;
    return why;
}

} // namespace vz
