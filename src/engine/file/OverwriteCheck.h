// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/file/FileVerdict.h"
#include "platform/ExtentMap.h"
#include "platform/StorageInfo.h"

namespace vz {

// Follows where the file system puts one file's passes, from its own extent
// map: read once before the first pass and again after each pass's bytes
// are durable. It never changes what the passes do: the user asked for them.
//
// When several things keep old bytes, the verdict names the one that best
// explains what remains, in this order:
//   moved      on an overlay, whatever its upper layer's map says: the
//              original stays in the lower layer;
//   shared     blocks that another file or a snapshot holds were never the
//              file's alone to overwrite (a write to them is moved too, and
//              the other file still keeps them);
//   moved      a pass landed away from the data it was to cover (or the data
//              sits in a copy-on-write file system's own records);
//   unchecked  a map that could not be read, or no map at all;
//   encoded    compressed or encrypted: where the old bytes went cannot be shown;
//   journaled  in place, but the data also went through the journal;
//   unchecked  part of the file without a place to show (unknown, delayed);
//   in-place   every pass on the very blocks that held the data.
// What the mount a file is reached through tells its check: the file
// system's type, and whether it writes all data through its journal
// (ext3/ext4 mounted data=journal, or so by their superblock's default). Asked once per
// mount for the files of a list entry rather than once per file; the mount,
// not the device, is the key, since a file on an overlay reports the device
// of the layer it comes from. From any thread.
class MountFacts {
public:
    struct Facts {
        bool typeKnown = false;
        unsigned long type = 0;  // f_type of statfs
        bool dataJournal = false;
    };
    // Of the file open as fd, reached through mount mountId (0: not known,
    // then nothing is kept).
    Facts Of(int fd, std::uint64_t mountId);
    // Ask again for the next file of each mount.
    void Forget()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        known_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, Facts> known_;
};

class OverwriteCheck {
public:
    // Before the first pass, on the file held open for the passes, reached
    // through mount mountId; mounts keeps what was learnt of each mount for
    // the other files of the run.
    void Before(int fd, MountFacts& mounts, std::uint64_t mountId);
    void Before(int fd)
    {
        MountFacts mounts;
        Before(fd, mounts, 0);
    }
    // After a pass's bytes reached the device (its flush returned).
    void AfterPass(int fd);

    // Whether a direct read of the file is known to be served from the
    // device: not where its data goes through the journal, sits in its
    // inode, is encrypted or compressed, nor on a file system not known to
    // honour direct reads.
    bool DirectReadReachesDevice() const;

    // The file's map as it was before the first pass: where its old bytes
    // lie, for whatever reaches them later.
    const ExtentMap& BeforeMap() const { return before_; }

    // What can be said so far, with plain words on why.
    OverwriteVerdict Verdict() const { return verdict_; }
    const std::string& Reason() const { return reason_; }

private:
    void Decide();

    bool started_ = false;
    StoragePlace::Layout layout_ = StoragePlace::Layout::Unknown;
    unsigned long type_ = 0;  // statfs f_type, 0 when not known
    std::uint64_t size_ = UINT64_MAX;
    bool journalAttribute_ = false;
    bool encryptedAttribute_ = false;
    bool journalMount_ = false;
    ExtentMap before_;
    std::uint32_t flagsSeen_ = 0;
    int readError_ = 0;  // of the first map that could not be read
    int passesChecked_ = 0;
    bool moved_ = false;

    OverwriteVerdict verdict_ = OverwriteVerdict::Unchecked;
    std::string reason_ = "the file system's map of the file was not read";
};

} // namespace vz
