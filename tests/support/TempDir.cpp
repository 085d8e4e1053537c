// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vz::test {

namespace {

// errno is read when the message is built, so Fail must follow the failing call directly, as in
// "cannot create folder /tmp/x/a: Permission denied".
[[noreturn]] void Fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Tests leave folders without write or search permission behind on purpose;
// removing their content needs u+rwx back first. The walk uses lstat only, so
// a link inside the tree never changes anything outside it.
void RestoreFolderPermissions(const std::string& path)
{
    // lstat does not follow links, so a link to a folder is not S_ISDIR and the walk stops there.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // chmod runs only when some of u+rwx is missing, and it adds them to the existing mode bits.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), st.st_mode | S_IRWXU);

    // Names are gathered and the folder closed before recursing, so only one folder stream is open
    // at a time however deep the tree is.
    std::vector<std::string> children;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            children.push_back(path + "/" + name);
        }
        ::closedir(dir);
    }
    for (const std::string& child : children)
        RestoreFolderPermissions(child);
}

// With FTW_DEPTH each folder is reported after its content; failures are ignored so one stuck
// entry does not stop the rest.
int RemoveOne(const char* path, const struct stat*, int flag, struct FTW*)
{
    if (flag == FTW_DP || flag == FTW_D)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;  // keep going: remove as much as can be removed
}

// Creates each folder before a '/' in name: "a/b/c.txt" makes root/a, then root/a/b, and a name
// with no slash makes none. EEXIST is accepted, so calling it again is harmless.
void MakeParents(const std::string& root, const std::string& name)
{
    std::string::size_type slash = 0;
    while ((slash = name.find('/', slash)) != std::string::npos) {
        const std::string folder = root + "/" + name.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            Fail("cannot create folder", folder);
        ++slash;
    }
}

} // namespace

// An unset or empty TMPDIR falls back to /tmp; trailing slashes are trimmed, so "/tmp/" gives
// "/tmp/vz-test-XXXXXX", while a lone "/" is kept. mkdtemp rewrites the X's in place, which is why
// a writable buffer is needed.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base) ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    pattern += "/vz-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        Fail("cannot create temporary folder", pattern);
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    if (path_.empty())
        return;
    // Permissions come back first, because the removal cannot enter or empty folders that lack
    // u+rwx; FTW_PHYS keeps nftw from following links, FTW_DEPTH removes content before its
    // folder, and 16 is the limit on open folder handles.
    RestoreFolderPermissions(path_);
    ::nftw(path_.c_str(), RemoveOne, 16, FTW_PHYS | FTW_DEPTH);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const
{
    MakeParents(path_, name);
    const std::string path = *this / name;
    // The file is written as binary and truncated, and close comes before the second check, so an
    // error while flushing also throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        Fail("cannot create file", path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        Fail("cannot write file", path);
    return path;
}

std::string TempDir::MakeDir(const std::string& name) const
{
    // The trailing '/' makes MakeParents create name itself as well as its parents.
    MakeParents(path_, name + "/");
    return *this / name;
}

// A missing or unreadable file gives "", the same as an empty one.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {
constexpr const char* kRegistryVariable = "VEVIZARIVOZ_REGISTRY";
}

// dir_ is declared before file_, so the folder exists when the path is built; only the path is
// set, not the file.
TempRegistry::TempRegistry()
    : file_(dir_.Path() + "/registry.reg")
{
    if (const char* previous = std::getenv(kRegistryVariable)) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    ::setenv(kRegistryVariable, file_.c_str(), 1);
}

// hadPrevious_ tells an unset variable from one set to an empty text, so each comes back as it
// was.
TempRegistry::~TempRegistry()
{
    if (hadPrevious_)
        ::setenv(kRegistryVariable, previous_.c_str(), 1);
    else
        ::unsetenv(kRegistryVariable);
}

void TempRegistry::WriteText(const std::string& content) const
{
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    if (!out)
        Fail("cannot create file", file_);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        Fail("cannot write file", file_);
}

} // namespace vz::test
