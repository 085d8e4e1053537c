// SPDX-License-Identifier: GPL-3.0-or-later
// The disk's floor for shredding a tree of files durably: for each file, open
// it, write it whole and fdatasync once per pass, rename it, delete it; then
// remove the folders. 64 files at once, on plain threads, with no checks at
// all (no leases, no extent maps, no read-back, no links or mounts looked
// at, no progress, no pump). Whatever the engine does beyond this is the
// price of its checks; scripts/bench runs both on the same tree.
//
// Usage: vz_bare_shred [--passes N] [--threads N] FOLDER

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Tree {
    std::vector<std::string> files;
    std::vector<std::string> folders;  // parents before their children
};

bool Collect(const std::string& folder, Tree& tree)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    tree.folders.push_back(folder);
    std::vector<std::string> below;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            below.push_back(path);
        else
            tree.files.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& path : below)
        if (!Collect(path, tree))
            return false;
    return true;
}

// One file's whole job; false with errno set when a step failed. cover: a
// name no other file of the run takes.
bool ShredOne(const std::string& path, const std::string& cover, int passes, std::vector<char>& buffer)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (buffer.size() < size)
        buffer.resize(size, '\x5a');
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::pwrite(fd, buffer.data() + done, size - done, static_cast<off_t>(done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        if (::fdatasync(fd) != 0) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    const std::string renamed = path.substr(0, path.rfind('/') + 1) + cover;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    return ::unlink(renamed.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    int passes = 3;
    unsigned threads = 64;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--passes" && i + 1 < argc)
            passes = std::atoi(argv[++i]);
        else if (arg == "--threads" && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (folder.empty() && !arg.empty() && arg[0] != '-')
            folder = arg;
        else {
            std::fprintf(stderr, "usage: vz_bare_shred [--passes N] [--threads N] FOLDER\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: vz_bare_shred [--passes N] [--threads N] FOLDER\n");
        return 2;
    }
    Tree tree;
    if (!Collect(folder, tree)) {
        std::fprintf(stderr, "vz_bare_shred: %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<char> buffer;
            for (std::size_t i; (i = next.fetch_add(1)) < tree.files.size();)
                if (!ShredOne(tree.files[i], "~" + std::to_string(i), passes, buffer))
                    failed.fetch_add(1);
        });
    }
    for (std::thread& thread : pool)
        thread.join();
    // Children before their parents.
    for (auto folder = tree.folders.rbegin(); folder != tree.folders.rend(); ++folder)
        if (::rmdir(folder->c_str()) != 0)
            failed.fetch_add(1);
    std::printf("removed=%zu failed=%zu\n", tree.files.size() - failed.load(), failed.load());
    return failed.load() == 0 ? 0 : 1;
}
