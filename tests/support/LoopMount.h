// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "support/TempDir.h"

namespace vz::test {

// A fresh file system of its own type on a loop image in a temporary folder,
// mounted for the life of the object. Needs root and the mkfs program; when
// either is missing, or the machine refuses the mount, SkipReason() says why.
class LoopMount {
public:
    // mkfs: "mkfs.btrfs", "mkfs.ext4 -O inline_data", ...; options: extra mount
    // options ("" for none); type: the file system type to mount as
    // ("exfat-fuse"; "" lets mount tell).
    explicit LoopMount(const std::string& mkfs, const std::string& options = {}, const std::string& type = {});
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    const std::string& SkipReason() const { return skip_; }
    const std::string& Path() const { return mountPoint_; }  // the mounted root, no trailing '/'
    const std::string& ImagePath() const { return image_; }  // the raw image behind it

    // Unmounts the file system, so that every byte it holds is on the image
    // (a journal checkpointed, caches written); true when it went.
    bool Unmount();
    // Mounts the image again at Path() with these options ("" for none).
    bool Remount(const std::string& options = {});

private:
    TempDir dir_;
    std::string image_;
    std::string mountPoint_;
    std::string skip_;
    bool mounted_ = false;
};

// The marker lines the tests that search a raw device make their files of
// ("VZMARKER0000001\n", 16 bytes each): how many the image holds.
constexpr std::uint64_t kMarkerBytes = 16;
std::uint64_t MarkersIn(const std::string& image);
// A file of bytes bytes of those lines, flushed to its device; false when it
// could not be made.
bool WriteMarkerFile(const std::string& path, std::uint64_t bytes);

} // namespace vz::test
