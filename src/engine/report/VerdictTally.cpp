// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/VerdictTally.h"

#include "engine/report/VerdictWords.h"
#include "platform/Translate.h"

#include <optional>

namespace vz {

namespace {

// The words of each kind with its count. English says the same for one and
// for many; other languages take their plural forms.
constexpr PluralTexts kWords[VerdictTally::kKinds] = {
    NP_("%1 in place and read back", "%1 in place and read back"),
    NP_("%1 in place, not read back", "%1 in place, not read back"),
    NP_("%1 in place, with copies in the journal", "%1 in place, with copies in the journal"),
    NP_("%1 moved by the file system", "%1 moved by the file system"),
    NP_("%1 shared with another file or a snapshot", "%1 shared with another file or a snapshot"),
    NP_("%1 compressed or encrypted by the file system", "%1 compressed or encrypted by the file system"),
    NP_("%1 unchecked (no map from the file system)", "%1 unchecked (no map from the file system)"),
    NP_("%1 kept by other names", "%1 kept by other names"),
    NP_("%1 not overwritten (0 passes)", "%1 not overwritten (0 passes)"),
    NP_("%1 read back different", "%1 read back different"),
    NP_("%1 with no data to overwrite", "%1 with no data to overwrite"),
};

// The same in a word or two each, for where room is short (a status bar).
constexpr PluralTexts kBriefWords[VerdictTally::kKinds] = {
    NP_("%1 read back", "%1 read back"),
    NP_("%1 not read back", "%1 not read back"),
    NP_("%1 journaled", "%1 journaled"),
    NP_("%1 moved", "%1 moved"),
    NP_("%1 shared", "%1 shared"),
    NP_("%1 encoded", "%1 encoded"),
    NP_("%1 unchecked", "%1 unchecked"),
    NP_("%1 linked", "%1 linked"),
    NP_("%1 not overwritten", "%1 not overwritten"),
    NP_("%1 read back different", "%1 read back different"),
    NP_("%1 with no data", "%1 with no data"),
};

// Picks the one kind a record counts as, or none. A read-back that differs is checked first,
// before the outcome, so such a file is counted even when it was not shredded or kept.
std::optional<VerdictTally::Kind> KindOf(const FileRecord& record)
{
    using Kind = VerdictTally::Kind;
    const FileVerdict& verdict = record.verdict;
    if (verdict.readBack == ReadBackResult::Differs)
        return Kind::Differs;
    const bool gone =
        record.outcome == FileRecord::Outcome::Shredded || record.outcome == FileRecord::Outcome::Kept;
    // Only a file gone or kept goes further. A verdict of None after passes were made means the
    // engine never judged it, so nothing is counted.
    if (!gone || !Judged(record))
        return std::nullopt;
    switch (verdict.overwrite) {
    case OverwriteVerdict::InPlace:
        // In place splits on the read-back: Equal makes it proven, and any other read-back
        // (Differs is already taken above) makes it in place but unread.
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
    // Reached only by a value outside the listed enumerators.
    return std::nullopt;
}

} // namespace

void VerdictTally::Add(const FileRecord& record)
{
    // A record with no kind changes neither a count nor files_, so Files() equals the sum of the
    // counts.
    if (const std::optional<Kind> kind = KindOf(record)) {
        ++counts_[static_cast<std::size_t>(*kind)];
        ++files_;
    }
}

// Untranslated, with the singular form, which in English reads the same for any count.
std::string VerdictTally::Sentence() const { return Joined(kWords, false); }

std::string VerdictTally::ShownSentence() const { return Joined(kWords, true); }

std::string VerdictTally::Brief() const { return Joined(kBriefWords, true); }

// The kinds are walked in enum order, which is the order of the words arrays. Zero counts are
// skipped, and " · " goes only between parts. For example, Proven 1204 and Moved 3 give "1,204 in
// place and read back · 3 moved by the file system".
std::string VerdictTally::Joined(const PluralTexts (&words)[kKinds], bool translated) const
{
    std::string sentence;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if (counts_[kind] == 0)
            continue;
        if (!sentence.empty())
            sentence += " \u00B7 ";
        // When translated, the count chooses the language's plural form; otherwise the English
        // singular is taken as it stands.
        const std::string text = translated ? P_(words[kind], counts_[kind]) : words[kind].singular;
        sentence += Format(text, {GroupedCount(counts_[kind])});
    }
    return sentence;
}

std::string GroupedCount(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    // Commas go in from the right, so the places still to come are not shifted. For "1234567": at
    // 7 a comma goes in before index 4, giving "1234,567"; at 4 one goes in before index 1, giving
    // "1,234,567"; at 1 the loop stops. Three digits or fewer are left unchanged.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace vz
