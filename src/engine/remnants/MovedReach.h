// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a fill of the free space did for the old blocks of the files whose
// passes did not stay in place. On a copy-on-write file system the passes go
// to new blocks and the old ones are freed when the file goes: the old bytes
// stay in the free space until something is written over them. A fill
// writes over all of it, and its own files' maps say where it wrote; a file
// whose every old range lies inside those is reached. Nothing is guessed:
// blocks that another file or a snapshot still holds are never reached,
// and a fill that stopped or could not be mapped reaches what it shows.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/file/FileVerdict.h"
#include "engine/remnants/FreeSpaceWipe.h"

namespace vz {

struct FileReach {
    enum class Kind {
        Reached,        // every old range lies inside what the fill wrote
        PartlyReached,  // some did not (unreachedBytes)
        NotReached,     // none did
    };
    enum class Why {
        None,             // reached
        Held,             // a snapshot or another file (a reflink) still holds old blocks
        NotCovered,       // the fill did not write over them (in use by the file system or another file)
        FillStopped,      // the fill ended before it took all the free space
        PlaceUnknown,     // where the old bytes or the fill lay was not told
        NoFill,           // no fill of the file's file system was made
    };
    Kind kind = Kind::NotReached;
    Why why = Why::NoFill;
    std::uint64_t unreachedBytes = 0;
    std::uint64_t oldBytes = 0;  // the bytes the file's old ranges held
};

// "reached", "partly reached", "not reached": the report's words.
const char* Name(FileReach::Kind kind);

// The bytes of ranges that no extent of covered covers (physical addresses;
// covered need not be sorted).
std::uint64_t UncoveredBytes(const std::vector<Extent>& ranges, const std::vector<Extent>& covered);

// The reach of one file's old ranges (FileRecord::oldExtents) after a fill of
// its file system that ended with fill; null: no fill of it was made. An encoded extent's map tells its
// length before encoding, longer than what it takes on the device: the
// range taken from there may run into blocks in use and so be told partly
// reached, never reached where it was not.
FileReach ReachOf(const std::vector<Extent>& oldExtents, const FillReach* fill);

// The files of a run whose old blocks may remain, kept from their records
// until the free space of their file systems has been filled. Each is known
// to its owner by a number of its own (its line in the run report, its row).
// The device (st_dev) of the folder, when it can be looked at.
std::optional<std::uint64_t> DeviceOfFolder(const std::string& folder);

class MovedFiles {
public:
    struct File {
        std::string path;
        std::size_t owner = 0;
        std::vector<Extent> oldExtents;
        std::uint64_t device = 0;
    };

    // Keeps the record's file when it is gone and its old blocks may remain;
    // whether it was kept.
    bool Add(const FileRecord& record, std::size_t owner);
    bool Empty() const { return files_.empty(); }
    const std::vector<File>& Files() const { return files_; }
    // Their devices (st_dev), each once, with how many files are on it.
    std::map<std::uint64_t, std::size_t> Devices() const;
    // A folder on device that still exists, where a fill of its free space
    // can be made: the nearest folder above one of its files; empty when none
    // is left on that device.
    std::string FolderOn(std::uint64_t device) const;
    // The reach of each file kept on device after a fill of it (null: none
    // was made), told to tell in the order kept; then they go.
    void ReachAfterFill(std::uint64_t device, const FillReach* fill,
                        const std::function<void(const File&, const FileReach&)>& tell);
    void Clear() { files_.clear(); }

private:
    std::vector<File> files_;
};

} // namespace vz
