// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/TrashWords.h"

#include "platform/Translate.h"

namespace vz {

std::string PassedOverTrashText(const PassedOverTrash& folder)
{
    // Each reason has its own sentence. The NotSticky sentence also says why such a folder is
    // unsafe to follow.
    switch (folder.why) {
    case PassedOverTrash::Why::Link:
        return _("trash folder passed over: it is a link, which could lead the shred elsewhere");
    case PassedOverTrash::Why::NotFolder:
        return _("trash folder passed over: it is not a folder");
    case PassedOverTrash::Why::OtherOwner:
        return _("trash folder passed over: it belongs to another user");
    case PassedOverTrash::Why::NotSticky:
        return _("trash folder passed over: the shared .Trash folder above it lacks the sticky bit, so any user "
               "could swap what is in it");
    }
    // This is reached only for a reason that none of the cases above names.
    return _("trash folder passed over");
}

} // namespace vz
