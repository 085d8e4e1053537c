// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScratchMount.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vz::test {

namespace {
std::string Quoted(const std::string& path) { return "'" + path + "'"; }
} // namespace

// Any kind but tmpfs and overlay is taken as a mkfs command for a LoopMount, whose skip reason and
// path are copied; the LoopMount unmounts itself, so mounted_ stays empty here.
ScratchMount::ScratchMount(const std::string& kind, const std::string& options)
{
    if (kind != "tmpfs" && kind != "overlay") {
        loop_ = std::make_unique<LoopMount>(kind, options);
        skip_ = loop_->SkipReason();
        path_ = loop_->Path();
        return;
    }
    if (::geteuid() != 0) {
        skip_ = "a mount needs root";
        return;
    }
    const std::string base = dir_.MakeDir("base");
    // The tmpfs is capped at 64 MiB and extra options follow a comma ("size=64m,noexec"); when the
    // mount fails, Mount has already set skip_ and path_ stays empty.
    if (!Mount("-t tmpfs -o size=64m" + (options.empty() ? "" : "," + options) + " tmpfs", base))
        return;
    if (kind == "tmpfs") {
        path_ = base;
        return;
    }
    // All four overlay folders are made on the tmpfs just mounted.
    for (const char* layer : {"lower", "upper", "work", "merged"}) {
        if (std::system(("mkdir " + Quoted(base + "/" + layer)).c_str()) != 0) {
            skip_ = "could not make the overlay's folders";
            return;
        }
    }
    // path_ is set only when the overlay mount succeeds; otherwise skip_ says why.
    if (Mount("-t overlay -o lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base +
                  "/work overlay",
              base + "/merged"))
        path_ = base + "/merged";
}

// The shell sees F set to the quoted path before the commands, so they can write "$F"; nothing
// runs once skip_ is set.
std::string ScratchMount::Make(const std::string& name, const std::string& commands)
{
    if (!skip_.empty())
        return {};
    const std::string path = path_ + "/" + name;
    const int status = std::system(("F=" + Quoted(path) + "; " + commands).c_str());
    // Exit status 77 is told apart from other failures: it marks the test as skipped rather than
    // returning "" for a plain failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMake) {
        skip_ = "this machine does not let the test make the file: " + commands;
        return {};
    }
    return status == 0 ? path : std::string();
}

bool ScratchMount::Mount(const std::string& arguments, const std::string& point)
{
    if (std::system(("mount " + arguments + " " + Quoted(point) + " 2>/dev/null").c_str()) != 0) {
        skip_ = "this machine refuses the mount: mount " + arguments;
        return false;
    }
    (mounted_[0].empty() ? mounted_[0] : mounted_[1]) = point;
    return true;
}

ScratchMount::~ScratchMount()
{
    // Walks the slots from last to first, so the overlay goes before the tmpfs that holds its
    // folders; a failed umount falls back to a lazy one.
    for (int i = 1; i >= 0; --i) {
        if (!mounted_[i].empty() && std::system(("umount " + Quoted(mounted_[i])).c_str()) != 0 &&
            std::system(("umount -l " + Quoted(mounted_[i])).c_str()) != 0)
            std::fprintf(stderr, "ScratchMount: could not unmount %s\n", mounted_[i].c_str());
    }
}

} // namespace vz::test
