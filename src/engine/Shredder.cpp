#include "Shredder.h"

#include "platform/Dialogs.h"
#include "platform/Files.h"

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
// Flushing along the way keeps the dirty pages of a large file from piling
// up, so the final flush does not stall the window for seconds.
constexpr std::uint64_t kSyncInterval = 32u << 20;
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
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)
        || S_ISBLK(st.st_mode);
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
    while (offset < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size - offset));
        if (!Generate(buffer.get(), length))
            return false;
        if (!file.WriteAt(offset, buffer.get(), length))
            return false;
        offset += length;
        unsynced += length;
        if (offset < size) {
            if (unsynced >= kSyncInterval) {
                if (!file.Sync())
                    return false;
                unsynced = 0;
            }
            PumpIfDue();
            if (state_.StopRequested)
                return false;
        }
    }
    if (!file.Sync())
        return false;
    file.Close();
    return true;
}

bool Shredder::ShredFile(const std::string& path, int passes)
{
    host_.SetStatusText("Wiping " + path);
    ClearReadOnly(path);

    bool ok = true;
    if (!IsSpecialFile(path)) {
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
    if (path.empty() || NamesRoot(path)) {
        host_.MessageBoxA(path + " is using or cannot be removed.", kCaption, kInformationFlags);
        return false;
    }

    bool result = true;
    const std::string own = WithoutTrailingSlashes(path);
    // "link/" names the folder behind a link; that folder is never entered,
    // only the link itself is removed.
    const bool link = IsLink(own);
    // First, so that the entries of a read-only folder can be removed.
    ClearReadOnly(own);
    host_.SetStatusText("Wiping " + path);

    const std::string searchBase = path.back() == '/' ? path : path + "/";
    // Every name is read before any is shredded, so the cover names that the
    // walk itself creates are never visited.
    std::optional<std::vector<DirEntry>> entries;
    if (!link)
        entries = ListDirectory(path);
    if (entries) {
        for (const DirEntry& entry : *entries) {
            PumpIfDue();
            if (state_.StopRequested)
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
