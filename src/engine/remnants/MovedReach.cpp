// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/remnants/MovedReach.h"

#include <sys/stat.h>

#include <algorithm>

namespace vz {

namespace {

// A byte range on the device, half open: begin is the first byte and end is one past the last,
// built from an extent's physical address plus its length.
struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// covered as sorted spans that neither touch nor overlap.
std::vector<Span> Merged(const std::vector<Extent>& covered)
{
    std::vector<Span> spans;
    spans.reserve(covered.size());
    for (const Extent& extent : covered) {
        // Zero-length extents are dropped, so they never make empty spans that could bridge two
        // real ones.
        if (extent.length != 0)
            spans.push_back({extent.physical, extent.physical + extent.length});
    }
    // Sorting by begin first lets one pass merge them: each span can only join the last merged
    // one.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        // The <= joins touching spans as well as overlapping ones: [0,4) and [4,8) become [0,8).
        if (!merged.empty() && span.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

// The bytes of [begin, end) outside every span of merged.
std::uint64_t Outside(const std::vector<Span>& merged, std::uint64_t begin, std::uint64_t end)
{
    // The first span that ends after begin; the ones before it lie wholly below.
    auto span = std::upper_bound(merged.begin(), merged.end(), begin,
                                 [](std::uint64_t at, const Span& s) { return at < s.end; });
    std::uint64_t outside = 0;
    std::uint64_t at = begin;
    // at is the first byte of [begin, end) not yet counted. Each gap before a span is added, and
    // the walk stops once a span starts at or past end. Example: merged [10,20),[30,40) and range
    // [5,35): the gap 5..10 adds 5, at becomes 20, the gap 20..30 adds 10, at becomes 35, and
    // there is no tail, so the result is 15.
    for (; span != merged.end() && span->begin < end && at < end; ++span) {
        if (span->begin > at)
            outside += span->begin - at;
        at = std::max(at, std::min(span->end, end));
    }
    // Adds whatever lies past the last span that was reached.
    return outside + (end > at ? end - at : 0);
}

} // namespace

const char* Name(FileReach::Kind kind)
{
    switch (kind) {
    case FileReach::Kind::Reached: return "reached";
    case FileReach::Kind::PartlyReached: return "partly reached";
    case FileReach::Kind::NotReached: return "not reached";
    }
    // Reached only for a value outside the three named kinds.
    return "not reached";
}

std::uint64_t UncoveredBytes(const std::vector<Extent>& ranges, const std::vector<Extent>& covered)
{
    // Merged once and shared by every range. Ranges that overlap each other are counted once each.
    const std::vector<Span> merged = Merged(covered);
    std::uint64_t outside = 0;
    for (const Extent& range : ranges)
        outside += Outside(merged, range.physical, range.physical + range.length);
    return outside;
}

FileReach ReachOf(const std::vector<Extent>& oldExtents, const FillReach* fill)
{
    FileReach reach;
    std::uint64_t held = 0;
    std::uint64_t unplaced = 0;
    std::vector<Extent> placed;
    // An extent flagged as having no place counts as unplaced even when it is also shared, since
    // that flag is tested first.
    for (const Extent& extent : oldExtents) {
        reach.oldBytes += extent.length;
        if (extent.flags & kExtentWithoutPlace)
            unplaced += extent.length;
        else if (extent.flags & kExtentShared)
            held += extent.length;
        else
            placed.push_back(extent);
    }
    // A fill whose own place is not known shows nothing of what it met.
    if (fill == nullptr || reach.oldBytes == 0 || !fill->mapped) {
        reach.kind = FileReach::Kind::NotReached;
        // With a mapped fill but no old bytes, held is 0, so the reason given is PlaceUnknown.
        reach.why = fill == nullptr ? FileReach::Why::NoFill
                    : held > 0      ? FileReach::Why::Held
                                    : FileReach::Why::PlaceUnknown;
        reach.unreachedBytes = reach.oldBytes;
        return reach;
    }
    // Held and unplaced bytes are always unreached. Only placed extents are checked against the
    // fill's map.
    reach.unreachedBytes = held + unplaced + UncoveredBytes(placed, fill->covered);
    if (reach.unreachedBytes == 0) {
        reach.kind = FileReach::Kind::Reached;
        reach.why = FileReach::Why::None;
        return reach;
    }
    // NotReached only when none of the old bytes lay inside the fill.
    reach.kind = reach.unreachedBytes >= reach.oldBytes ? FileReach::Kind::NotReached
                                                        : FileReach::Kind::PartlyReached;
    // The reasons are tried in order: held, then unplaced, then a fill ended by a stop or a quota,
    // and last the plain case that the fill did not cover them.
    if (held > 0)
        reach.why = FileReach::Why::Held;
    else if (unplaced > 0)
        reach.why = FileReach::Why::PlaceUnknown;
    else if (fill->heldBy == FillReach::HeldBy::Stop || fill->heldBy == FillReach::HeldBy::Quota)
        reach.why = FileReach::Why::FillStopped;
    else
        reach.why = FileReach::Why::NotCovered;
    return reach;
}

bool MovedFiles::Add(const FileRecord& record, std::size_t owner)
{
    // Only files that were shredded, and whose overwrite verdict says old blocks may remain, are
    // kept.
    if (record.outcome != FileRecord::Outcome::Shredded || !OldBlocksMayRemain(record.verdict.overwrite))
        return false;
    files_.push_back({record.path, owner, record.oldExtents, record.oldDevice});
    return true;
}

std::map<std::uint64_t, std::size_t> MovedFiles::Devices() const
{
    std::map<std::uint64_t, std::size_t> devices;
    for (const File& file : files_)
        ++devices[file.device];
    return devices;
}

std::string MovedFiles::FolderOn(std::uint64_t device) const
{
    for (const File& file : files_) {
        if (file.device != device)
            continue;
        std::string folder = file.path;
        // Climbs one name at a time; a name with no slash goes to ".". Folders that no longer
        // exist are passed over. The first one that exists decides: on device it is returned, else
        // the next file is tried.
        while (folder != "." && folder != "/") {
            const std::size_t slash = folder.find_last_of('/');
            folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
            struct stat st {};
            if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                if (static_cast<std::uint64_t>(st.st_dev) == device)
                    return folder;
                break;  // the file's folders are gone up to another file system
            }
        }
    }
    return {};
}

void MovedFiles::ReachAfterFill(std::uint64_t device, const FillReach* fill,
                                const std::function<void(const File&, const FileReach&)>& tell)
{
    for (const File& file : files_) {
        if (file.device == device)
            tell(file, ReachOf(file.oldExtents, fill));
    }
    // Files on device are removed after being told, so a second call for it tells nothing.
    std::erase_if(files_, [device](const File& file) { return file.device == device; });
}

std::optional<std::uint64_t> DeviceOfFolder(const std::string& folder)
{
    struct stat st {};
    // Any stat failure gives nullopt; no errno is kept.
    if (::stat(folder.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

} // namespace vz
