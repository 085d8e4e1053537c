// SPDX-License-Identifier: GPL-3.0-or-later
#include "RemnantEntry.h"

#include "Translate.h"

namespace vz {

namespace {

const std::string kFreeSpacePrefix = "::free-space::";
const std::string kTrashCaption = "::trash::";

} // namespace

std::string FreeSpaceCaption(const std::string& folder)
{
    return kFreeSpacePrefix + folder;
}

std::string TrashCaption()
{
    return kTrashCaption;
}

std::optional<RemnantEntry> ParseRemnantCaption(const std::string& caption)
{
    if (caption == kTrashCaption)
        return RemnantEntry{RemnantEntry::Kind::Trash, {}};
    // Only a folder given as a full path: a relative one would depend on
    // where the program was started.
    if (caption.compare(0, kFreeSpacePrefix.size(), kFreeSpacePrefix) == 0 && caption.size() > kFreeSpacePrefix.size()
        && caption[kFreeSpacePrefix.size()] == '/')
        return RemnantEntry{RemnantEntry::Kind::FreeSpace, caption.substr(kFreeSpacePrefix.size())};
    return std::nullopt;
}

std::string PathCaption(const std::string& path)
{
    return path.compare(0, 2, "::") == 0 ? "./" + path : path;
}

std::string RemnantKindText(const RemnantEntry& entry)
{
    return entry.kind == RemnantEntry::Kind::FreeSpace ? _("Free space") : _("Trash");
}

} // namespace vz
