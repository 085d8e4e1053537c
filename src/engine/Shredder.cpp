#include "Shredder.h"

#include "platform/Dialogs.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace vz {

namespace {

// A file up to this size is generated whole and written with one write, so a
// stop during its pass leaves nothing of that pass on the disk. Larger files
// go in chunks so that memory stays bounded whatever the file size.
constexpr std::uint64_t kWholeFileLimit = 16u << 20;
constexpr std::size_t kChunkSize = 4u << 20;
// A large file's chunks are handed to the device as soon as they are
// written, and at most this many are left in flight before the next one is
// generated: the disk stays busy while the next chunk is computed, dirty
// pages never pile up, and no single wait holds the window for long.
constexpr std::size_t kChunksInFlight = 2;
// Besides, a flush to the device every so often: the device's own cache may
// hold everything handed to it, and one flush of a whole large pass at its
// end would hold the window for the better part of a second.
constexpr std::uint64_t kSyncInterval = 32u << 20;
// Freeing the blocks of a large file at its delete takes the file system a
// while (about 0.2 s per 512 MiB here); shrinking it step by step first, with
// the window served between the steps, spreads that out.
constexpr std::uint64_t kShrinkStep = 64u << 20;
// How much is generated between two looks at the pump clock.
constexpr std::size_t kPumpSlice = 64u << 10;

const std::string kCoverName = "########";
const std::string kCaption = "Information";
constexpr unsigned kInformationFlags = MB_TASKMODAL | MB_ICONINFORMATION;

// Links, FIFOs, sockets and devices are removed but never opened: writing
// through them would change something outside what the user listed, and
// opening a FIFO or a device can block or have effects of its own.
bool IsSpecialFile(const std::string& path)
{
    const std::optional<EntryKind> kind = KindOf(path);
    return kind == EntryKind::Symlink || kind == EntryKind::Other;
}

// Overwritten bytes that are already on the device are of no use in the page
// cache. Dropping them as the pass goes spreads over the pass the cost that
// the delete would otherwise pay at once for a large file (evicting every
// cached page), and leaves the cache to the user's other work.
void DropCached(int fd, std::uint64_t from, std::uint64_t to)
{
    if (to > from)
        ::posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
}

bool SameFile(const std::string& path, const struct stat& known)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == known.st_dev && st.st_ino == known.st_ino;
}

// The root is never shredded as a folder, whichever way it is spelled ("/",
// "//", "/.", "/tmp/..") or reached through a link.
bool NamesRoot(const std::string& path)
{
    if (path.empty())
        return false;
    if (path.front() == '/') {
        std::vector<std::string_view> parts;
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        if (parts.empty())
            return true;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr && std::string_view(resolved) == "/")
        return true;
    return false;
}

// Without its trailing slashes ("/tmp/x/" -> "/tmp/x"), so that the folder's
// parent and its rename are those of the folder itself.
std::string WithoutTrailingSlashes(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

// "x/." and "x/.." name a folder other than the one they spell: "link/." is
// the folder behind a link, which is never entered, and "x/.." is the folder
// above x, maybe somewhere else altogether when x is a link. Such a path is
// refused whole, as rm refuses it, instead of guessing what was meant.
bool EndsInDotName(const std::string& trimmed)
{
    const std::string_view last = std::string_view(trimmed).substr(trimmed.rfind('/') + 1);
    return last == "." || last == "..";
}

} // namespace

Shredder::Shredder(EngineHost& host, EngineState& state, ByteGenerator& generator)
    : host_(host), state_(state), generator_(generator)
{
}

void Shredder::Pump()
{
    host_.ProcessMessages();
    lastPump_ = std::chrono::steady_clock::now();
}

void Shredder::PumpIfDue()
{
    if (std::chrono::steady_clock::now() - lastPump_ >= pumpInterval_)
        Pump();
}

bool Shredder::Generate(std::uint8_t* out, std::size_t length)
{
    while (length != 0) {
        const std::size_t slice = std::min(length, kPumpSlice);
        generator_.Fill(out, slice);
        out += slice;
        length -= slice;
        PumpIfDue();
        if (state_.StopRequested)
            return false;
    }
    return true;
}

void Shredder::ShrinkInSteps(const std::string& path)
{
    // Most files are small: a look at the size spares them an open. A file
    // with another name left keeps its blocks after the delete, and shrinking
    // it would cut short the file under that other name, which was not listed
    // (with no pass made, its content is still the user's).
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_nlink > 1
        || static_cast<std::uint64_t>(before.st_size) <= kShrinkStep)
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        for (auto size = static_cast<std::uint64_t>(st.st_size); size > kShrinkStep;) {
            size -= kShrinkStep;
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
                break;
            PumpIfDue();
        }
    }
    ::close(fd);
}

bool Shredder::OverwritePass(const std::string& path)
{
    ExclusiveFile file;
    if (file.Open(path) != ExclusiveFile::Result::Ok)
        return false;
    if (state_.StopRequested)
        return false;

    const std::uint64_t size = file.Size();
    const std::size_t bufferSize = size <= kWholeFileLimit ? static_cast<std::size_t>(size) : kChunkSize;
    std::unique_ptr<std::uint8_t[]> buffer;
    if (bufferSize != 0) {
        buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
        if (!buffer)
            return false;
    }

    std::uint64_t offset = 0;
    std::uint64_t unsynced = 0;
    std::uint64_t settled = 0;  // everything before this offset has reached the device
    while (offset < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size - offset));
        if (!Generate(buffer.get(), length))
            return false;
        if (!file.WriteAt(offset, buffer.get(), length))
            return false;
        offset += length;
        unsynced += length;
        if (offset < size) {
            // Writeback hints only; the flush at the end is what the pass
            // relies on, so a file system that ignores them loses nothing.
            ::sync_file_range(file.Descriptor(), static_cast<off_t>(offset - length), static_cast<off_t>(length),
                              SYNC_FILE_RANGE_WRITE);
            if (offset - settled > kChunksInFlight * bufferSize) {
                const std::uint64_t until = offset - kChunksInFlight * bufferSize;
                ::sync_file_range(file.Descriptor(), static_cast<off_t>(settled), static_cast<off_t>(until - settled),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                DropCached(file.Descriptor(), settled, until);
                settled = until;
            }
            if (unsynced >= kSyncInterval) {
                if (!file.Sync())
                    return false;
                DropCached(file.Descriptor(), settled, offset);
                unsynced = 0;
                settled = offset;
            }
            PumpIfDue();
            if (state_.StopRequested)
                return false;
        }
    }
    if (!file.Sync())
        return false;
    // Not for small files: each drop waits on every processor, which costs
    // more than a small file's pages are worth.
    if (size > kWholeFileLimit)
        DropCached(file.Descriptor(), settled, size);
    file.Close();
    return true;
}

bool Shredder::ShredFile(const std::string& path, int passes)
{
    host_.SetStatusText("Wiping " + path);
    ClearReadOnly(path);

    bool ok = true;
    const bool special = IsSpecialFile(path);
    if (!special) {
        for (int pass = 0; pass < passes && ok; ++pass) {
            Pump();
            ok = OverwritePass(path);
        }
    }

    if (ok) {
        const std::string folder = ExtractFilePath(path);
        std::string candidate = folder + kCoverName;
        for (int counter = 1; FileExists(candidate); ++counter)
            candidate = folder + kCoverName + std::to_string(counter);
        if (!RenameFile(path, candidate))
            candidate = path;
        else if (!special)
            ShrinkInSteps(candidate);
        if (DeleteFile(candidate)) {
            ++state_.WipedCount;
        } else {
            if (candidate != path)
                RenameFile(candidate, path);
            ok = false;
        }
    }

    if (!ok && !state_.StopRequested)
        host_.MessageBoxA(path + "  is using or cannot be removed.", kCaption, kInformationFlags);
    return ok;
}

bool Shredder::ShredFolder(const std::string& path)
{
    // Checked before anything is listed or changed.
    if (path.empty() || NamesRoot(path) || EndsInDotName(WithoutTrailingSlashes(path))) {
        host_.MessageBoxA(path + " is using or cannot be removed.", kCaption, kInformationFlags);
        return false;
    }

    bool result = true;
    const std::string own = WithoutTrailingSlashes(path);
    // "link/" names the folder behind a link; that folder is never entered,
    // only the link itself is removed.
    const bool link = KindOf(own) == EntryKind::Symlink;
    // First, so that the entries of a read-only folder can be removed.
    ClearReadOnly(own);
    host_.SetStatusText("Wiping " + path);

    const std::string searchBase = path.back() == '/' ? path : path + "/";
    // Every name is read before any is shredded, so the cover names that the
    // walk itself creates are never visited.
    std::optional<std::vector<DirEntry>> entries;
    struct stat listed {};
    if (!link && ::lstat(own.c_str(), &listed) == 0)
        entries = ListDirectory(path);
    if (entries) {
        for (const DirEntry& entry : *entries) {
            PumpIfDue();
            if (state_.StopRequested)
                break;
            // The names are reached through the path, so should this folder,
            // or one above it, have been swapped for a link or another folder
            // meanwhile, the rest of the names would be found somewhere else.
            if (!SameFile(own, listed))
                break;
            const std::string child = searchBase + entry.name;
            // A link, even one to a folder, is never entered: ShredFile
            // removes the link itself and leaves its target alone.
            if (entry.kind == EntryKind::Directory)
                ShredFolder(child);
            else
                ShredFile(child, host_.CoverTimes());
        }
    }

    const std::string parent = ExtractFilePath(own);
    std::string candidate = parent + kCoverName;
    for (int counter = 1; DirectoryExists(candidate); ++counter)
        candidate = parent + kCoverName + std::to_string(counter);
    if (!RenameFile(own, candidate))
        candidate = own;
    if (!(link ? DeleteFile(candidate) : RemoveDir(candidate))) {
        result = false;
        if (candidate != own)
            RenameFile(candidate, own);
    }

    if (!result)
        host_.MessageBoxA(path + " is using or cannot be removed.", kCaption, kInformationFlags);
    return result;
}

} // namespace vz
