// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the file-service tests share: links, FIFOs and modes made and read
// without the services under test, and a snapshot of a whole tree.

#include "platform/FolderHandles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

namespace vz::test {

inline mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

inline std::string LinkTarget(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

inline void MakeLink(const std::string& target, const std::string& link)
{
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

inline void MakeFifo(const std::string& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Every name under root with what it is and holds, links and FIFOs
// described without being followed or opened.
using Snapshot = std::map<std::string, std::string>;

inline void TakeSnapshot(const std::string& root, const std::string& relative, Snapshot& out)
{
    const UniqueFd folder = OpenFolderAt(AT_FDCWD, relative.empty() ? root : root + "/" + relative, nullptr);
    const auto entries = ListFolder(folder.Get(), nullptr);
    ASSERT_TRUE(entries.has_value()) << relative;
    for (const DirEntry& entry : *entries) {
        const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
        const std::string full = root + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat(full.c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            out[name] = "folder";
            TakeSnapshot(root, name, out);
        } else if (S_ISLNK(st.st_mode)) {
            out[name] = "link to " + LinkTarget(full);
        } else if (S_ISREG(st.st_mode)) {
            out[name] = "file " + ReadFileBytes(full);
        } else {
            out[name] = "special";
        }
    }
}

inline Snapshot SnapshotOf(const TempDir& dir)
{
    Snapshot out;
    TakeSnapshot(dir.Path(), "", out);
    return out;
}

// The tree as it must look after a successful rename: from and everything
// under it now live under to; nothing else changed.
inline Snapshot Renamed(const Snapshot& before, const std::string& from, const std::string& to)
{
    Snapshot after;
    for (const auto& [name, what] : before) {
        if (name == from)
            after[to] = what;
        else if (name.rfind(from + "/", 0) == 0)
            after[to + name.substr(from.size())] = what;
        else
            after[name] = what;
    }
    return after;
}

// A forked helper process that does only async-signal-safe work: its body
// gets a pipe end to wait on and one to report on, and returns the exit code.

// An open folder for a test, closed at the end.
inline UniqueFd OpenForTest(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.IsOpen()) << path;
    return fd;
}

} // namespace vz::test
