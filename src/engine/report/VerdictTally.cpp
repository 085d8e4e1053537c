// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/VerdictTally.h"

#include "engine/report/VerdictWords.h"

#include <optional>

namespace vz {

namespace {

constexpr const char* kWords[VerdictTally::kKinds] = {
    "in place and read back",
    "in place, not read back",
    "in place, with copies in the journal",
    "moved by the file system",
    "shared with another file or a snapshot",
    "compressed or encrypted by the file system",
    "unchecked (no map from the file system)",
    "kept by other names",
    "not overwritten (0 passes)",
    "read back different",
    "with no data to overwrite",
};

std::optional<VerdictTally::Kind> KindOf(const FileRecord& record)
{
    using Kind = VerdictTally::Kind;
    const FileVerdict& verdict = record.verdict;
    if (verdict.readBack == ReadBackResult::Differs)
        return Kind::Differs;
    const bool gone =
        record.outcome == FileRecord::Outcome::Shredded || record.outcome == FileRecord::Outcome::Kept;
    if (!gone || !Judged(record))
        return std::nullopt;
    switch (verdict.overwrite) {
    case OverwriteVerdict::InPlace:
        return verdict.readBack == ReadBackResult::Equal ? Kind::Proven : Kind::InPlaceUnread;
    case OverwriteVerdict::Journaled: return Kind::Journaled;
    case OverwriteVerdict::Moved: return Kind::Moved;
    case OverwriteVerdict::Shared: return Kind::Shared;
    case OverwriteVerdict::Encoded: return Kind::Encoded;
    case OverwriteVerdict::Unchecked: return Kind::Unchecked;
    case OverwriteVerdict::Linked: return Kind::Linked;
    case OverwriteVerdict::None: return Kind::NotOverwritten;
    case OverwriteVerdict::NoData: return Kind::NoData;
    }
    return std::nullopt;
}

} // namespace

void VerdictTally::Add(const FileRecord& record)
{
    if (const std::optional<Kind> kind = KindOf(record)) {
        ++counts_[static_cast<std::size_t>(*kind)];
        ++files_;
    }
}

std::string VerdictTally::Sentence() const
{
    std::string sentence;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if (counts_[kind] == 0)
            continue;
        if (!sentence.empty())
            sentence += " \u00B7 ";
        sentence += GroupedCount(counts_[kind]) + " " + kWords[kind];
    }
    return sentence;
}

std::string GroupedCount(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace vz
