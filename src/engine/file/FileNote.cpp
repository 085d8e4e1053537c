// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file/FileNote.h"

#include <algorithm>

namespace vz {

namespace {

std::string OtherNames(int count)
{
    return std::to_string(count) + (count == 1 ? " other name" : " other names");
}

// Every pass was written and flushed: only the rename and the delete were
// left, so nothing of it is "partly" overwritten.
constexpr const char* kAfterLastPass = "stopped after the last pass: fully overwritten, kept under its name";

} // namespace

bool FileNote::AfterLastPass() const
{
    return kind == Kind::StoppedPartWay && pass == passes && percent == 100;
}

bool FileNote::StoppedPartWay(int passes, std::uint64_t size, std::uint64_t written, FileNote& note)
{
    if (written == 0 || size == 0 || passes <= 0)
        return false;
    // Every pass writes the whole file; the bytes past the full passes are
    // those of the pass the stop came in.
    const std::uint64_t fullPasses = std::min<std::uint64_t>(written / size, static_cast<std::uint64_t>(passes));
    const std::uint64_t rest = written - fullPasses * size;
    note.kind = Kind::StoppedPartWay;
    note.passes = passes;
    if (rest == 0 || fullPasses == static_cast<std::uint64_t>(passes)) {
        note.pass = static_cast<int>(fullPasses);
        note.percent = 100;
    } else {
        note.pass = static_cast<int>(fullPasses) + 1;
        note.percent = static_cast<int>(rest * 100 / size);
    }
    return true;
}

std::string FileNote::Text() const
{
    if (kind == Kind::Linked)
        return "linked: the file has " + OtherNames(otherNames) + (otherNames == 1 ? ", which keeps" : ", which keep") +
               " it; only this name was removed, nothing was overwritten";
    if (AfterLastPass())
        return kAfterLastPass;
    return "stopped after pass " + std::to_string(pass) + " of " + std::to_string(passes) + ", at " +
           std::to_string(percent) + " %: partly overwritten, kept under its name";
}

std::string FileNote::LineText() const
{
    if (kind == Kind::Linked)
        return "name removed, content kept by " + OtherNames(otherNames);
    if (AfterLastPass())
        return kAfterLastPass;
    return "stopped part way (pass " + std::to_string(pass) + " of " + std::to_string(passes) + ", " +
           std::to_string(percent) + " %): partly overwritten, kept";
}

} // namespace vz
