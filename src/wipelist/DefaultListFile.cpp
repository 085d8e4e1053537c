#include "wipelist/DefaultListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/Errors.h"

namespace vz {

std::vector<std::string> SplitListFileLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    while (pos < size && bytes[pos] != '\0') {
        const std::size_t start = pos;
        while (pos < size && bytes[pos] != '\0' && bytes[pos] != '\r' && bytes[pos] != '\n')
            ++pos;
        lines.emplace_back(bytes, start, pos - start);
        if (pos < size && bytes[pos] == '\r')
            ++pos;
        if (pos < size && bytes[pos] == '\n')
            ++pos;
    }
    return lines;
}

std::string FormatListFile(const std::vector<std::string>& lines)
{
    std::string bytes;
    std::size_t total = 0;
    for (const std::string& line : lines)
        total += line.size() + 2;
    bytes.reserve(total);
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

namespace {

[[noreturn]] void CannotCreate(const std::string& path)
{
    throw Exception(FormatMessage("Cannot create file %s", path));
}

// Opens a new file beside path under a name nobody else uses. The mode 0666
// lets the umask decide, as for any file the user creates.
int CreateTemporaryBeside(const std::string& path, std::string& tempPath)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        tempPath = folder + "." + name + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

void WriteListFileAtomically(const std::string& path, const std::string& bytes)
{
    // A list file that is a link (kept with the user's other files, say)
    // stays a link: the file it names is the one replaced. Messages still
    // name the list file as the user knows it.
    std::string file = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            file = target;
            std::free(target);
        }
    }

    std::string tempPath;
    const int fd = CreateTemporaryBeside(file, tempPath);
    if (fd < 0)
        CannotCreate(path);

    // A user who narrowed the permissions of the list keeps them.
    struct stat old {};
    if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);

    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(tempPath.c_str());
        throw Exception("Stream write error");
    }
    if (::rename(tempPath.c_str(), file.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        CannotCreate(path);
    }

    // Make the new name itself durable; a failure here loses nothing that
    // the rename has not already made visible, so it is not reported.
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::string ReadListFile(const std::string& path)
{
    // Only a regular file is read: a pipe or a device under the list's name
    // would hold the window waiting for data, or fill memory without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Exception(FormatMessage("Cannot open file %s", path));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception(FormatMessage("Cannot open file %s", path));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            throw Exception(FormatMessage("Cannot open file %s", path));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace vz
