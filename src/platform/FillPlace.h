// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a free-space wipe puts its fill files. An unnamed temporary file
// (O_TMPFILE) has no name in any folder: when the program ends, however it
// ends, the kernel frees its blocks. A file system without such files (FAT,
// some network and FUSE file systems) gets named files in one hidden folder
// of the program's own instead; the folder is written down in a record
// before anything is put in it, so that the next start of either program
// clears what a killed run left there.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystems.h"
#include "platform/FolderHandles.h"
#include "platform/Result.h"

namespace vz {

// The hidden folder of named fill files, made in the folder chosen for the wipe.
inline constexpr const char* kFillFolderName = ".vevizarivoz-fill";

// What statfs tells of the file system that holds a folder.
struct FillSpace {
    unsigned long type = 0;           // f_type
    std::string fileSystem;           // "ext4", "vfat", ... ("" when unknown)
    std::uint64_t blockSize = 0;      // f_bsize
    std::uint64_t totalBlocks = 0;    // f_blocks
    std::uint64_t freeBlocks = 0;     // f_bfree: free for root
    std::uint64_t availableBlocks = 0;  // f_bavail: free for a user
    // The file system keeps its files in memory (tmpfs, ramfs): filling it
    // fills the machine's memory and swap, and there is no disk to clean.
    // An overlay whose upper layer, or a FUSE file system whose source
    // folder, is on such a file system counts too.
    bool memoryBacked = false;
    // What else a fill cannot reach there.
    FillLimit limit = FillLimit::None;
    // For such a layer: the folder that holds what it writes, and the file
    // system that folder is on ("tmpfs"); "" otherwise.
    std::string keptIn;
    std::string keptOn;

    // Bytes a fill by this process can reach.
    std::uint64_t Reachable() const;
    // Blocks kept for root that this process cannot fill (0 for root).
    std::uint64_t ReservedForRoot() const;
};

// statfs of an open folder.
Result<FillSpace> FillSpaceOf(int folderFd);

// The record of hidden fill folders in use: ${XDG_STATE_HOME:-~/.local/state}/VeviZarivoz/fill-folders.
std::string FillRecordPath();

class FillPlace {
public:
    explicit FillPlace(std::string recordPath = FillRecordPath()) : recordPath_(std::move(recordPath)) {}
    ~FillPlace();
    FillPlace(const FillPlace&) = delete;
    FillPlace& operator=(const FillPlace&) = delete;

    // Opens the folder at path (links in it followed: the user chose it).
    // 0 or the errno.
    int Open(const std::string& path);
    int Folder() const { return folder_.Get(); }

    // A new fill file, open for writing: unnamed where the file system
    // allows it, else a named one in the hidden folder. Invalid, with the
    // errno in *error, when neither can be made.
    UniqueFd NewFile(int* error);
    // True once the place fell back to named files.
    bool Named() const { return tmpfileRefused_; }

    // Removes the named files, the hidden folder and its record (nothing to
    // do for unnamed files: closing them frees them). Call after every fill
    // file is closed; the destructor calls it too.
    void RemoveNamed();

private:
    int OpenHidden();
    std::string HiddenPath() const;
    void DropFromRecord(const std::string& hiddenPath);

    std::string recordPath_;
    std::string path_;
    UniqueFd folder_;
    UniqueFd hidden_;
    std::vector<std::string> names_;
    bool tmpfileRefused_ = false;
};

// Clears every hidden fill folder the record names (a run that was killed),
// and drops from the record those that are cleared or gone. Only a folder
// that a fill made is cleared, and in it only the fill files; a folder of the
// same name that the user made is left whole. A folder whose drive is not
// there is kept in the record for a later start. Returns how many folders
// were cleared. Without a record nothing is written.
int ClearLeftFillFolders(const std::string& recordPath = FillRecordPath());

} // namespace vz
