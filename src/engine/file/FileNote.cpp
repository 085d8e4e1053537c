// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/FileNote.h"

#include <algorithm>

#include "platform/Translate.h"

namespace vz {

// Every pass was written and flushed: only the rename and the delete were
// left, so nothing of it is "partly" overwritten.
bool FileNote::AfterLastPass() const
{
    return kind == Kind::StoppedPartWay && pass == passes && percent == 100;
}

bool FileNote::StoppedPartWay(int passes, std::uint64_t size, std::uint64_t written, FileNote& note)
{
    // A zero size would divide by zero below, and with nothing written the file is untouched, so
    // no note is made.
    if (written == 0 || size == 0 || passes <= 0)
        return false;
    // Every pass writes the whole file; the bytes past the full passes are
    // those of the pass the stop came in.
    const std::uint64_t fullPasses = std::min<std::uint64_t>(written / size, static_cast<std::uint64_t>(passes));
    // Example: passes 3, size 100, written 253 gives fullPasses 2 and rest 53. Written past passes
    // times size is capped at passes, so rest may then exceed size.
    const std::uint64_t rest = written - fullPasses * size;
    note.kind = Kind::StoppedPartWay;
    note.passes = passes;
    // An exact multiple such as written 200 reads as pass 2 at 100 %; the capped case reads as the
    // last pass at 100 %.
    if (rest == 0 || fullPasses == static_cast<std::uint64_t>(passes)) {
        note.pass = static_cast<int>(fullPasses);
        note.percent = 100;
    } else {
        note.pass = static_cast<int>(fullPasses) + 1;
        // Here rest is below size, so the truncating division keeps the percent in 0..99; the
        // example above gives pass 3 at 53.
        note.percent = static_cast<int>(rest * 100 / size);
    }
    return true;
}

std::string FileNote::Text() const
{
    // The count only picks the plural form, with a negative clamped to 0; the text still shows
    // otherNames itself.
    const auto names = static_cast<unsigned long>(std::max(otherNames, 0));
    if (kind == Kind::Linked)
        return Format(P_("linked: the file has %1 other name, which keeps it; only this name was removed, nothing was "
                         "overwritten",
                         "linked: the file has %1 other names, which keep it; only this name was removed, nothing was "
                         "overwritten",
                         names),
                      {std::to_string(otherNames)});
    // Checked before the partial wording, so a stop with every pass written reads as fully
    // overwritten.
    if (AfterLastPass())
        return _("stopped after the last pass: fully overwritten, kept under its name");
    return Format(_("stopped after pass %1 of %2, at %3 %: partly overwritten, kept under its name"),
                  {std::to_string(pass), std::to_string(passes), std::to_string(percent)});
}

std::string FileNote::LineText() const
{
    const auto names = static_cast<unsigned long>(std::max(otherNames, 0));
    if (kind == Kind::Linked)
        return Format(P_("name removed, content kept by %1 other name", "name removed, content kept by %1 other names",
                         names),
                      {std::to_string(otherNames)});
    if (AfterLastPass())
        return _("stopped after the last pass: fully overwritten, kept under its name");
    return Format(_("stopped part way (pass %1 of %2, %3 %): partly overwritten, kept"),
                  {std::to_string(pass), std::to_string(passes), std::to_string(percent)});
}

} // namespace vz
