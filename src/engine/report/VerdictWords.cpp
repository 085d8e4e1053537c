// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/VerdictWords.h"

#include "platform/Translate.h"

namespace vz {

namespace {

// N_ leaves these words in English, and a caller may translate them.
const char* MeaningOf(OverwriteVerdict verdict)
{
    switch (verdict) {
    case OverwriteVerdict::None: return N_("no pass was made (cover times 0): the old bytes are still on the disk");
    case OverwriteVerdict::InPlace: return N_("every pass landed on the very blocks that held the data");
    case OverwriteVerdict::Moved:
        return N_("the file system wrote the passes elsewhere (copy-on-write): the old bytes may remain on the disk");
    case OverwriteVerdict::Shared:
        return N_("some of its old blocks also belong to another file or a snapshot, which keeps them: those were "
                  "not overwritten");
    case OverwriteVerdict::Encoded:
        return N_("the file system compresses or encrypts its data: where the old bytes went cannot be shown");
    case OverwriteVerdict::Unchecked:
        return N_("the file system gives no map of where the bytes go: nothing can be claimed");
    case OverwriteVerdict::Journaled:
        return N_("overwritten in place, but copies of the data may remain in the file system's journal");
    case OverwriteVerdict::Linked: return N_("other names hold the same data: it was not overwritten");
    case OverwriteVerdict::NoData: return N_("the file held no data: no block of it was on the disk to overwrite");
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}

} // namespace

// The order sets which words win. The engine's own reason comes first, then a differing read-back
// whatever the overwrite, then in place but skipped, and last the overwrite's meaning. So in place
// and read back equal gives "every pass landed…".
std::string ReasonOf(const FileVerdict& verdict)
{
    if (!verdict.reason.empty())
        return verdict.reason;
    if (verdict.readBack == ReadBackResult::Differs)
        return N_("the disk gave back other bytes than the last pass wrote");
    if (verdict.overwrite == OverwriteVerdict::InPlace && verdict.readBack == ReadBackResult::Skipped)
        return N_("overwritten in place, but not read back from the disk");
    return MeaningOf(verdict.overwrite);
}

std::string VerdictName(const FileVerdict& verdict)
{
    return std::string(Name(verdict.overwrite)) + ", read back " + Name(verdict.readBack);
}

bool Judged(const FileRecord& record)
{
    // Any verdict but None is judged. None counts as judged only with 0 passes, where it truly
    // means no pass; with passes made, None means the engine said nothing.
    return record.verdict.overwrite != OverwriteVerdict::None || record.passes == 0;
}

bool WorthTelling(const FileRecord& record, bool verify)
{
    // Only a shredded file whose passes were judged and not proven is told at all.
    if (record.outcome != FileRecord::Outcome::Shredded || !Judged(record) || record.verdict.Proven())
        return false;
    // With verify off, in place and skipped was the user's choice and stays untold; with verify
    // on, the same record is told.
    const bool unreadByChoice = !verify && record.verdict.overwrite == OverwriteVerdict::InPlace &&
                                record.verdict.readBack == ReadBackResult::Skipped;
    return !unreadByChoice;
}

} // namespace vz
