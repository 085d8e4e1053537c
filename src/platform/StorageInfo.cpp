// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageInfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <tuple>
#include <utility>

#include "DataJournal.h"
#include "ExtentMap.h"
#include "WholeFiles.h"

namespace vz {

namespace {

// Only the first byte decides: "1\n" reads as true and "0\n" as false. An unreadable or empty
// file, or any other first byte, gives nullopt, so the caller can try another place.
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

// A type the table does not know gives Unknown and an empty name. OverwriteCaveatFor adds no
// layout sentence for that.
std::pair<StoragePlace::Layout, std::string> LayoutOfType(unsigned long fileSystemType)
{
    if (const FileSystemKind* known = FileSystemOfType(fileSystemType))
        return {known->layout, known->name};
    return {StoragePlace::Layout::Unknown, {}};
}

// An empty facts function falls back to SystemFacts, so facts_ is always callable. A caller can
// pass its own function to stand for the system.
StorageInfo::StorageInfo(std::string sysfsRoot, FactsOf facts)
    : sysfsRoot_(std::move(sysfsRoot)), facts_(facts ? std::move(facts) : FactsOf(&StorageInfo::SystemFacts))
{
}

// If either fstatfs or fstat fails, the whole look is nullopt, and PlaceOf reports a default,
// unknown place.
std::optional<StorageFacts> StorageInfo::SystemFacts(int fd)
{
    struct statfs fs {};
    struct stat st {};
    if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    StorageFacts facts;
    facts.fileSystemType = static_cast<unsigned long>(fs.f_type);
    facts.device = st.st_dev;
    facts.mountOptions = MountOptionsOf(fd);
    // The data-journal check runs only on ext4. On other types dataJournal stays false.
    if (facts.fileSystemType == EXT4_SUPER_MAGIC)
        facts.dataJournal = JournalsAllData(fd, facts.mountOptions);
    // On an O_PATH handle (a folder, a file that could not be opened for
    // reading) these calls fail and tell nothing, which is all they can.
    if (S_ISREG(st.st_mode)) {
        facts.attributes = FileAttributes(fd);
        // Shared blocks and inline data are read only from the flags of the extent map. A map that
        // tells nothing leaves both false.
        const ExtentMap map = ExtentMap::Read(fd, false);
        facts.sharedExtents = (map.Flags() & kExtentShared) != 0;
        facts.inlineData = (map.Flags() & kExtentInline) != 0;
    }
    return facts;
}

// For device 8:1 this reads "<sysfsRoot>/dev/block/8:1/queue/rotational". Only a first byte of '0'
// or '1' gives an answer.
std::optional<bool> StorageInfo::Rotational(dev_t device) const
{
    // Major 0 is an anonymous device (Btrfs subvolumes, tmpfs, overlay,
    // network file systems): no block device answers for it.
    if (::major(device) == 0 || sysfsRoot_.empty())
        return std::nullopt;
    const std::string node =
        sysfsRoot_ + "/dev/block/" + std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
    // When the node has its own answer, the partition check is skipped.
    if (std::optional<bool> own = ReadFlag(node + "/queue/rotational"))
        return own;
    // A partition has no queue of its own; its disk is the folder above it
    // (the link in /sys/dev/block leads into the disk's folder).
    struct stat st {};
    if (::stat((node + "/partition").c_str(), &st) == 0)
        return ReadFlag(node + "/../queue/rotational");
    return std::nullopt;
}

StoragePlace StorageInfo::PlaceOf(int fd) const
{
    using Layout = StoragePlace::Layout;
    StoragePlace place;
    // When no facts are told, the place keeps its defaults: Unknown, an empty name, no rotational
    // answer and no flags.
    const std::optional<StorageFacts> facts = facts_(fd);
    if (!facts)
        return place;
    std::tie(place.layout, place.fileSystem) = LayoutOfType(facts->fileSystemType);
    // Either the detected default or the mount option "data=journal" is enough to turn ext4 into
    // DataJournalled.
    if (place.fileSystem == "ext4" && (facts->dataJournal || HasMountOption(facts->mountOptions, "data=journal")))
        place.layout = Layout::DataJournalled;
    // A Btrfs file marked nodatacow is written where it lies, unless its
    // data sits in the metadata, which is copy-on-write whatever the mark.
    if (place.fileSystem == "Btrfs" && (facts->attributes & FS_NOCOW_FL) && !facts->inlineData)
        place.layout = Layout::InPlace;
    // The journal attribute and inline data are recorded only for an in-place layout. On any other
    // layout the layout's own sentence already says the old copies can stay, so these are left
    // false.
    if (place.layout == Layout::InPlace) {
        place.journalAttribute = (facts->attributes & FS_JOURNAL_DATA_FL) != 0;
        place.inlineData = facts->inlineData;
    }
    // Shared blocks and the drive's answer are kept whatever the layout, because both can keep old
    // content even where the file system writes in place.
    place.sharedExtents = facts->sharedExtents;
    place.rotational = Rotational(facts->device);
    return place;
}

std::optional<std::string> StorageInfo::OverwriteCaveat(int fd) const
{
    return OverwriteCaveatFor(PlaceOf(fd));
}

// Sentences are joined with single spaces in a fixed order: the layout, then inline data or the j
// attribute (inline data wins), then shared blocks, then the drive. For example, Btrfs on an SSD
// gives two sentences.
std::optional<std::string> OverwriteCaveatFor(const StoragePlace& place)
{
    std::string why;
    const auto add = [&why](const std::string& sentence) {
        if (!why.empty())
            why += " ";
        why += sentence;
    };
    switch (place.layout) {
    case StoragePlace::Layout::CopyOnWrite:
        add(place.fileSystem +
            " is a copy-on-write file system: an overwrite goes to new blocks, and the old content can stay in "
            "the old ones and in snapshots.");
        break;
    case StoragePlace::Layout::LogStructured:
        add(place.fileSystem +
            " is a log-structured file system: an overwrite goes to a new place in its log, and the old content "
            "can stay where it was until that space is reused.");
        break;
    case StoragePlace::Layout::DataJournalled:
        add("The file system keeps a journal of all data (data=journal): copies of the content can stay in the "
            "journal.");
        break;
    case StoragePlace::Layout::Overlay:
        add("It is on an overlay file system (a live session or a container): an overwrite changes only the copy "
            "in the upper layer, and the original stays in the lower layer.");
        break;
    case StoragePlace::Layout::Network:
        add("It is on a network file system (" + place.fileSystem +
            "): the server decides where the bytes go, and the old content can stay on its disks.");
        break;
    case StoragePlace::Layout::InPlace:
    case StoragePlace::Layout::Unknown:
        break;
    }
    if (place.inlineData)
        add("Its data is kept inside its inode, which goes through the file system's journal: copies of the "
            "content can stay in the journal.");
    else if (place.journalAttribute)
        add("Its data goes through the file system's journal (its attribute j): copies of the content can stay "
            "in the journal.");
    if (place.sharedExtents)
        add("Some of its blocks also belong to another file or a snapshot (a copy made with reflink, or "
            "deduplication): those blocks are not overwritten, and the other file keeps them.");
    // Comparing the optional to false holds only when sysfs answered '0'. An unknown drive
    // (nullopt) adds nothing.
    if (place.rotational == false)
        add("Its drive reports that it does not spin (an SSD or other flash memory): the drive itself writes an "
            "overwrite to fresh cells, and the old content can stay in cells no program can reach.");
    // For example, ext4 writing in place on a spinning disk with no shared blocks gives nullopt.
    if (why.empty())
        return std::nullopt;
    return why;
}

} // namespace vz
