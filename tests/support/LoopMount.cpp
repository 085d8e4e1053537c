// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LoopMount.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vz::test {

namespace {
// Wraps a path in single quotes for the shell commands built below, so blanks in the temporary
// folder's path keep it one argument.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }
} // namespace

// Each failed step sets skip_ and returns at once, so no later step runs without the earlier ones;
// mounted_ turns true only after the mount itself succeeds, and Unmount, Remount and the
// destructor all go by it.
LoopMount::LoopMount(const std::string& mkfs, const std::string& options, const std::string& type)
{
    if (::geteuid() != 0) {
        skip_ = "a loop mount needs root";
        return;
    }
    // The mkfs text may carry options ("mkfs.ext4 -O inline_data"), so only the word before the
    // first blank names the program; with no blank, find gives npos and substr keeps the whole
    // text.
    const std::string program = mkfs.substr(0, mkfs.find(' '));
    // command -v exits non-zero when the shell cannot find the program on the PATH.
    if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) {
        skip_ = program + " is not installed (scripts/setup installs it)";
        return;
    }
    // The image and the mount point both live in dir_, so they go when the TempDir member is
    // destroyed.
    image_ = dir_ / "image";
    const std::string& image = image_;
    // mkfs.fat and mkfs.exfat have no quiet switch; their output goes with the others'.
    const std::string quiet = program == "mkfs.vfat" || program == "mkfs.fat" || program == "mkfs.exfat" ? "" : " -q";
    mountPoint_ = dir_.MakeDir("mnt");
    // The smallest size each file system accepts: 128 MiB, XFS 300 MiB. The
    // image is sparse: only what the file system writes takes space.
    const std::string size = program == "mkfs.xfs" ? "300M" : "128M";
    // truncate makes the sparse file first; the && keeps mkfs from running when that fails, and
    // all output is discarded, so a failure shows only as a non-zero status.
    if (std::system(("truncate -s " + size + " " + Quoted(image) + " && " + mkfs + quiet + " " + Quoted(image) +
                     " >/dev/null 2>&1")
                        .c_str())
        != 0) {
        skip_ = mkfs + " could not make an image";
        return;
    }
    // "loop" always leads the option list: options "ro" become "-o loop,ro".
    const std::string how = options.empty() ? "loop" : "loop," + options;
    // With a type the command gets "-t exfat-fuse "; with none, mount finds the type itself.
    const std::string as = type.empty() ? "" : "-t " + type + " ";
    if (std::system(("mount " + as + "-o " + how + " " + Quoted(image) + " " + Quoted(mountPoint_) + " 2>/dev/null").c_str())
        != 0) {
        skip_ = "this machine refuses a loop mount";
        return;
    }
    mounted_ = true;
}

// Returns true also when nothing was mounted; a failed umount leaves mounted_ true, so the
// destructor tries again.
bool LoopMount::Unmount()
{
    if (mounted_ && std::system(("umount " + Quoted(mountPoint_)).c_str()) == 0)
        mounted_ = false;
    return !mounted_;
}

// Refuses while still mounted or when no image path was set; mounts without -t, so mount detects
// the type from the image.
bool LoopMount::Remount(const std::string& options)
{
    if (mounted_ || image_.empty())
        return false;
    const std::string how = options.empty() ? "loop" : "loop," + options;
    mounted_ = std::system(("mount -o " + how + " " + Quoted(image_) + " " + Quoted(mountPoint_) + " 2>/dev/null").c_str()) == 0;
    return mounted_;
}

// Tries a normal umount first, then a lazy one (-l) that detaches the mount even while it is busy;
// only when both fail is a message printed.
LoopMount::~LoopMount()
{
    if (mounted_ && std::system(("umount " + Quoted(mountPoint_)).c_str()) != 0 &&
        std::system(("umount -l " + Quoted(mountPoint_)).c_str()) != 0)
        std::fprintf(stderr, "LoopMount: could not unmount %s\n", mountPoint_.c_str());
}

// seq prints lines of "VZMARKER" and a seven-digit count, 16 bytes each; head cuts at a byte
// count, so 40 bytes give two whole lines and the first 8 bytes of a third. seq stops at 1,000,000
// lines, 16,000,000 bytes.
bool WriteMarkerFile(const std::string& path, std::uint64_t bytes)
{
    const std::string command = "seq -f 'VZMARKER%07g' 1 1000000 | head -c " + std::to_string(bytes) + " > " +
                                Quoted(path) + " && sync";
    return std::system(command.c_str()) == 0;
}

// Reads the whole image into memory and counts every place the 8-byte prefix occurs, so a line cut
// by head after its prefix counts too.
std::uint64_t MarkersIn(const std::string& image)
{
    const std::string bytes = ReadFileBytes(image);
    std::uint64_t count = 0;
    // Steps 8 bytes past each hit before searching again, so hits never overlap.
    for (std::size_t at = 0; (at = bytes.find("VZMARKER", at)) != std::string::npos; at += 8)
        ++count;
    return count;
}

} // namespace vz::test
