// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/OverwriteCheck.h"

#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <utility>

#include "platform/DataJournal.h"
#include "platform/Errors.h"
#include "platform/Translate.h"

namespace vz {

namespace {

using Layout = StoragePlace::Layout;

// Copy-on-write and log-structured layouts put each write in fresh blocks, so data they keep
// inline in their own records moves as well; Decide uses this to tell Moved from Journaled for
// inline data.
bool WritesElsewhere(Layout layout)
{
    return layout == Layout::CopyOnWrite || layout == Layout::LogStructured;
}

std::string MovedReason(Layout layout)
{
    switch (layout) {
    case Layout::CopyOnWrite:
        return N_("the file system wrote the passes elsewhere (copy-on-write): the old bytes may remain on the disk");
    case Layout::LogStructured:
        return N_("the file system wrote the passes elsewhere (log-structured): the old bytes may remain on the disk");
    default:
        return N_("the file system wrote the passes elsewhere: the old bytes may remain on the disk");
    }
}

} // namespace

// Facts are cached per mount id, so only the first file on a mount pays for fstatfs and, on ext4,
// the reading of mount options. An id of 0 is never looked up or stored. The lock is not held
// while looking, so two threads may both look and both store the same facts.
MountFacts::Facts MountFacts::Of(int fd, std::uint64_t mountId)
{
    if (mountId != 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = known_.find(mountId);
        if (found != known_.end())
            return found->second;
    }
    Facts facts;
    struct statfs fs {};
    // When fstatfs fails, typeKnown stays false and type stays 0, so no ext4 journal check follows
    // and nothing is cached.
    if (::fstatfs(fd, &fs) == 0) {
        facts.typeKnown = true;
        facts.type = static_cast<unsigned long>(fs.f_type);
    }
    // Only ext3/ext4 journal all data, by a mount option or by their
    // superblock's default; the table of mounts is read only for them.
    if (facts.type == EXT4_SUPER_MAGIC)
        facts.dataJournal = JournalsAllData(fd, MountOptionsOf(fd));
    // A failed look is not kept: the next file asks again.
    if (mountId != 0 && facts.typeKnown) {
        const std::lock_guard<std::mutex> lock(mutex_);
        known_[mountId] = facts;
    }
    return facts;
}

// Must run once before the first pass: the size, attributes and extent map read here are the
// baseline every AfterPass compares against. If the mount's type is unknown, layout_ keeps its
// default.
void OverwriteCheck::Before(int fd, MountFacts& mounts, std::uint64_t mountId)
{
    started_ = true;
    const MountFacts::Facts facts = mounts.Of(fd, mountId);
    if (facts.typeKnown) {
        layout_ = LayoutOfType(facts.type).first;
        type_ = facts.type;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        size_ = static_cast<std::uint64_t>(st.st_size);
    const unsigned attributes = FileAttributes(fd);
    journalAttribute_ = (attributes & FS_JOURNAL_DATA_FL) != 0;
    encryptedAttribute_ = (attributes & FS_ENCRYPT_FL) != 0;
    // The data journal counts only on an in-place layout, where the passes otherwise land on the
    // old blocks.
    journalMount_ = layout_ == Layout::InPlace && facts.dataJournal;
    before_ = ExtentMap::Read(fd, true);
    // A NoMap state is not an error: only a failed read is recorded, and Decide reports the two
    // differently.
    if (before_.state == ExtentMap::State::Failed)
        readError_ = before_.error;
    flagsSeen_ = before_.Flags();
    Decide();
}

// Called after each pass. If the first map was not Mapped there is nothing to compare against, so
// the verdict already given stands.
void OverwriteCheck::AfterPass(int fd)
{
    if (!started_ || before_.state != ExtentMap::State::Mapped)
        return;
    // Settled once more: where a pass's own flush left anything for the file
    // system to place, the map tells where it went, not that it is pending.
    const ExtentMap after = ExtentMap::Read(fd, true);
    if (after.state != ExtentMap::State::Mapped) {
        // Keeps the first error only, so the reason names the earliest failed read.
        if (readError_ == 0)
            readError_ = after.error;
    } else {
        ++passesChecked_;
        // Flags gather over every map read, so one shared or encoded extent seen after any pass
        // still shapes the verdict.
        flagsSeen_ |= after.Flags();
        if (!DataStayedInPlace(before_, after, size_))
            moved_ = true;
    }
    Decide();
}

// Its answer depends on what has been seen so far: an inline or encoded extent found after a later
// pass turns it false from then on.
bool OverwriteCheck::DirectReadReachesDevice() const
{
    // ext4 serves a direct read of a file whose data it journals, keeps in
    // the inode or encrypts in software from the page cache; these three
    // serve one from the device otherwise. Any other file system may take
    // the flag and ignore it.
    const bool knownDirect = type_ == EXT4_SUPER_MAGIC || type_ == XFS_SUPER_MAGIC || type_ == BTRFS_SUPER_MAGIC;
    return started_ && knownDirect && !journalMount_ && !journalAttribute_ && !encryptedAttribute_ &&
           (flagsSeen_ & (kExtentInline | kExtentEncoded)) == 0;
}

// The branches are tried in order and the first match wins, so the order sets precedence. For
// example, a file with shared extents whose pass also moved is reported Shared, and an overlay is
// reported Moved before any map is looked at. Each call replaces the verdict and reason wholesale.
void OverwriteCheck::Decide()
{
    const auto say = [this](OverwriteVerdict verdict, std::string reason) {
        verdict_ = verdict;
        reason_ = std::move(reason);
    };
    if (!started_) {
        say(OverwriteVerdict::Unchecked, "the file system's map of the file was not read");
    } else if (layout_ == Layout::Overlay) {
        say(OverwriteVerdict::Moved, "the file is on an overlay: the passes went to its copy in the upper layer, and "
                                     "the original stays in the lower layer");
    } else if (flagsSeen_ & kExtentShared) {
        say(OverwriteVerdict::Shared, "some of the file's blocks also belong to another file or a snapshot (a "
                                      "reflink copy or deduplication): those were not overwritten, and the other "
                                      "file keeps them");
    } else if (moved_) {
        say(OverwriteVerdict::Moved, MovedReason(layout_));
    } else if ((flagsSeen_ & kExtentInline) && WritesElsewhere(layout_)) {
        say(OverwriteVerdict::Moved, "the file's data is kept in the file system's own records, which it writes "
                                     "elsewhere: the old bytes may remain on the disk");
    } else if (readError_ != 0 && before_.state != ExtentMap::State::NoMap) {
        say(OverwriteVerdict::Unchecked, "the file system's map of the file could not be read (" +
                                             SystemErrorText(readError_) + "): nothing is claimed");
    } else if (before_.state == ExtentMap::State::NoMap) {
        say(OverwriteVerdict::Unchecked,
            "the file system gives no map of where the file lies: nothing is claimed about the old bytes");
    } else if (flagsSeen_ & kExtentEncoded) {
        say(OverwriteVerdict::Encoded,
            "the file system keeps the file compressed or encrypted: where the old bytes went cannot be shown");
    } else if (flagsSeen_ & kExtentInline) {
        say(OverwriteVerdict::Journaled, "the file's data is kept inside its inode, which goes through the file "
                                         "system's journal: copies of the old bytes may remain there");
    } else if (journalMount_) {
        say(OverwriteVerdict::Journaled, "the passes were written in place, but the file system also writes all "
                                         "data to its journal (data=journal): copies of the old bytes may remain "
                                         "there");
    } else if (journalAttribute_) {
        say(OverwriteVerdict::Journaled, "the passes were written in place, but the file's data also goes through "
                                         "the file system's journal (attribute j): copies of the old bytes may "
                                         "remain there");
    } else if (flagsSeen_ & kExtentPlaceUntold) {
        say(OverwriteVerdict::Unchecked,
            "the file system did not tell where part of the file lies: nothing is claimed about the old bytes");
    } else if (passesChecked_ == 0) {
        say(OverwriteVerdict::Unchecked, "no pass reached the disk, so none was checked");
    } else {
        say(OverwriteVerdict::InPlace, "every pass was written over the very blocks that held the data");
    }
}

} // namespace vz
