// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How many files of a run, or of one list entry, came to each verdict, told
// in one sentence: "1,204 in place and read back · 3 moved by the file
// system". The window's second status panel sums a run with it, a folder
// row's tooltip its files, and vzshred -v a folder's line.

#include <array>
#include <cstdint>
#include <string>

#include "engine/file/FileVerdict.h"
#include "platform/Translate.h"

namespace vz {

class VerdictTally {
public:
    // What a file's passes came to, in the order the sentence names them:
    // the proven first, then each way a pass can miss the old bytes.
    enum class Kind {
        Proven,          // in place and read back equal
        InPlaceUnread,   // in place, not read back (switched off, or not possible)
        Journaled,
        Moved,
        Shared,
        Encoded,
        Unchecked,
        Linked,          // kept by other names: not overwritten
        NotOverwritten,  // no pass (cover times 0)
        Differs,         // the disk gave back other bytes
        NoData,          // empty or all holes: nothing on the disk to reach
    };
    static constexpr std::size_t kKinds = 11;

    // Counts a file that is gone, or kept by its other names, or read back
    // wrong; other failures and stops are the statuses' to tell, and a
    // record the engine did not judge claims nothing.
    void Add(const FileRecord& record);

    std::uint64_t Files() const { return files_; }
    std::uint64_t Count(Kind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    // Files that need no second thought: proven, or with no data to reach.
    std::uint64_t Settled() const { return Count(Kind::Proven) + Count(Kind::NoData); }
    // Every file counted was proven or held no data (true when none was counted).
    bool AllProven() const { return Settled() == files_; }

    // The counts that are not zero, each with its words, joined by " · ";
    // empty when no file was counted.
    std::string Sentence() const;
    // The same in the user's language, each count with its plural form, for
    // the window and vzshred; Sentence() stays English for the run report.
    std::string ShownSentence() const;
    // The same counts in a word or two each, in the user's language:
    // "1,204 read back · 3 moved".
    std::string Brief() const;

private:
    std::string Joined(const PluralTexts (&words)[kKinds], bool translated) const;

    std::array<std::uint64_t, kKinds> counts_{};
    std::uint64_t files_ = 0;
};

// A count with its thousands grouped: "1,204".
std::string GroupedCount(std::uint64_t count);

} // namespace vz
