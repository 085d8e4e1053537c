// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WholeFiles.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace vz {

namespace {

// Opens a new file beside path under a hidden name nobody else uses, so that
// file managers and menus that list the folder never show a half-written file.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& tempPath)
{
    const std::string folder = ExtractFilePath(path);
    const std::string name = NameOf(path);

    std::random_device seed;
    // Seeded afresh on each call, so two processes writing the same file pick different names.
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // One random 64-bit value, zero-padded to sixteen hex digits.
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        tempPath = folder + "." + name + suffix;
        // O_EXCL fails rather than open an existing file, and O_NOFOLLOW refuses a link at the
        // name, so a descriptor returned here is a file this call made.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name clash tries again. Any other failure returns -1 at once, with errno as open
        // left it.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // After 100 clashes, errno still holds EEXIST from the last open.
    return -1;
}

// 0 or the errno of the write that failed.
int WriteWhole(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop sends the rest from where it stopped.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;  // no progress: the file system takes nothing more
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

int CreateFolders(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    // Parents are made first, by recursion: "/a/b/c" makes "/a/b", which makes "/a". A slash at
    // index 0 means the parent is "/", which is never created, and a name without a slash has no
    // parent to make.
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = CreateFolders(folder.substr(0, slash)); error != 0)
            return error;
    }
    // EEXIST is accepted because another process may make the folder between the stat above and
    // this mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

AtomicWriteResult WriteFileAtomically(const std::string& path, const std::string& bytes,
                                      const AtomicWriteOptions& options)
{
    const auto failed = [](AtomicWriteStep step, int error) { return AtomicWriteResult{step, error}; };

    std::string file = path;
    struct stat link {};
    if (options.throughLink && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // realpath resolves the whole chain of links and returns malloc'ed text, freed here. When
        // it fails, file stays path.
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            file = target;
            std::free(target);
        }
    }

    if (options.createFolders) {
        // The folders made are those of the resolved target, not of the link.
        if (const int error = CreateFolders(FolderOf(file)); error != 0)
            return failed(AtomicWriteStep::CreateFolders, error);
    }

    // A file with its own mode starts private, so nobody else can open it
    // before it has that mode.
    std::string tempPath;
    // open applies the umask to 0666. The private 0600 is widened by fchmod only after the file
    // exists.
    const int fd = CreateTemporaryBeside(file, options.mode ? 0600 : 0666, tempPath);
    if (fd < 0)
        return failed(AtomicWriteStep::CreateTemporary, errno);

    const auto abandon = [&](AtomicWriteStep step, int error) {
        ::unlink(tempPath.c_str());
        return failed(step, error);
    };

    if (options.mode) {
        if (::fchmod(fd, *options.mode) != 0) {
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            return abandon(AtomicWriteStep::SetMode, error);
        }
    } else if (options.keepExistingMode) {
        struct stat old {};
        // lstat is used, so a link at file (throughLink off) lends nothing. The mask 07777 keeps
        // the set-id and sticky bits as well, and a failing fchmod is ignored.
        if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
    }

    if (const int error = WriteWhole(fd, bytes); error != 0) {
        ::close(fd);
        return abandon(AtomicWriteStep::Write, error);
    }
    // The data reaches the device before the rename points the name at it; otherwise a crash could
    // leave the name on an empty or partial file.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return abandon(AtomicWriteStep::Flush, error);
    }
    // close can report a write error that was held back until now.
    if (::close(fd) != 0)
        return abandon(AtomicWriteStep::Close, errno);
    // The temporary file lies in the same folder, so the rename stays on one file system and swaps
    // the name in a single step.
    if (::rename(tempPath.c_str(), file.c_str()) != 0)
        return abandon(AtomicWriteStep::Rename, errno);

    // Flushing the folder makes the rename itself survive a crash.
    const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

std::optional<std::string> ReadWholeFile(const std::string& path, int* error, ReadableKinds kinds,
                                         std::optional<std::size_t> maxBytes)
{
    const auto fail = [error](int code) -> std::optional<std::string> {
        if (error)
            *error = code;
        return std::nullopt;
    };

    const bool regularOnly = kinds == ReadableKinds::RegularOnly;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (fd < 0)
        return fail(errno);
    if (regularOnly) {
        struct stat st {};
        int code = 0;
        // fstat on the descriptor checks the very file that is read, whatever the name points to
        // later.
        if (::fstat(fd, &st) != 0)
            code = errno;
        else if (S_ISDIR(st.st_mode))
            code = EISDIR;
        else if (!S_ISREG(st.st_mode))
            code = EINVAL;
        if (code != 0) {
            ::close(fd);
            return fail(code);
        }
    }
    std::string content;
    if (maxBytes) {
        struct stat st {};
        // A reported size above maxBytes fails before any read: with maxBytes 1000, an st_size of
        // 1001 gives EFBIG. A size of 0 skips this test and is caught by the loop below.
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > *maxBytes) {
            ::close(fd);
            return fail(EFBIG);
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0)
            break;
        // The check comes before appending, so content never exceeds maxBytes: with 1000 allowed,
        // 900 held and 200 just read, 1100 > 1000 gives EFBIG.
        if (maxBytes && content.size() + static_cast<std::size_t>(got) > *maxBytes) {
            ::close(fd);
            return fail(EFBIG);
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // An empty file gives an empty string, not nullopt.
    return content;
}

} // namespace vz
