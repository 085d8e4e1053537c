// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "support/LoopMount.h"
#include "support/TempDir.h"

namespace vz::test {

// A fresh file system for one test, mounted for the life of the object:
// "tmpfs"; "overlay" (its lower, upper and work folders on a tmpfs of their
// own); or a loop image made by a mkfs program ("mkfs.ext4", with mount
// options). Needs root; SkipReason() says why it could not be made.
class ScratchMount {
public:
    explicit ScratchMount(const std::string& kind, const std::string& options = {});
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    const std::string& SkipReason() const { return skip_; }
    const std::string& Path() const { return path_; }  // no trailing '/'

    // Makes name in the mount as a user would, by shell commands that see
    // its path as "$F"; returns that path, or "" when they failed. Commands
    // that exit with kCannotMake tell that the machine refused a step (an
    // attribute that needs a capability the test lacks): SkipReason() then
    // says so. Nothing is run on a mount that could not be made.
    static constexpr int kCannotMake = 77;
    std::string Make(const std::string& name, const std::string& commands);

private:
    bool Mount(const std::string& arguments, const std::string& point);

    std::unique_ptr<LoopMount> loop_;
    TempDir dir_;
    std::string path_;
    std::string skip_;
    std::string mounted_[2];  // unmounted last to first
};

} // namespace vz::test
