// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vz {

// Keeps the trailing slash: "a/b" gives "a/", "/x" gives "/", and a path with no slash gives "".
std::string ExtractFilePath(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Drops the slash instead: "a/b" gives "a", "/x" gives "/", "x" gives ".", and "a/" gives "a".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a slash gives an empty name.
std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlashes(const std::string& path)
{
    std::string trimmed = path;
    // A lone "/" is kept as it is, so the root never becomes empty.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

std::string GetCurrentDir()
{
    std::string buffer(256, '\0');
    // Starts at 256 bytes and doubles on ERANGE; past 1 MiB, or on any other error, it gives up
    // with an empty string.
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeFolder()
{
    // A nonempty HOME wins; otherwise the password entry of the real user id is used, and "" when
    // neither gives one.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        entry.pw_dir != nullptr)
        return entry.pw_dir;
    return {};
}

std::string XdgFolder(const char* variable, const std::string& underHome)
{
    const char* value = std::getenv(variable);
    // Only an absolute value is taken; an empty or relative one falls back to the folder under
    // home.
    if (value != nullptr && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + underHome;
}

std::string ExecutableFolder()
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0)
            break;
        // readlink does not end the text with a null, and a result that fills the whole buffer may
        // be cut short, so only a shorter one is used and a full one doubles the buffer.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            const std::string folder = ExtractFilePath(target);
            if (!folder.empty())
                return folder;
            break;
        }
        if (target.size() > (1u << 20))
            break;
        target.resize(target.size() * 2);
    }
    // Falls back to the current folder with a trailing slash, which is just "/" when even that
    // cannot be read.
    std::string current = GetCurrentDir();
    if (current.empty() || current.back() != '/')
        current += '/';
    return current;
}

} // namespace vz
