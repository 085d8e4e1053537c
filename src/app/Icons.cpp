// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Icons.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

namespace vz {

QIcon ProgramIcon(IconId id)
{
    struct Entry {
        const char* resource;
        QStyle::StandardPixmap fallback;
    };
    static const Entry entries[] = {
        {":/icons/vevizarivoz.png", QStyle::SP_TrashIcon},
        {":/icons/add-files.png", QStyle::SP_FileIcon},
        {":/icons/add-folder.png", QStyle::SP_DirIcon},
        {":/icons/start-wipe.png", QStyle::SP_MediaPlay},
        {":/icons/stop-wipe.png", QStyle::SP_MediaStop},
        {":/icons/remove.png", QStyle::SP_DialogDiscardButton},
        {":/icons/settings.png", QStyle::SP_FileDialogDetailedView},
        {":/icons/help.png", QStyle::SP_DialogHelpButton},
        {":/icons/exit.png", QStyle::SP_DialogCloseButton},
    };
    // The table is indexed by the IconId value, so its rows must follow the enum's order. For
    // example, Help is 7 and gets help.png. An IconId added without a row at the same place would
    // index past the table's end.
    const Entry& entry = entries[static_cast<int>(id)];
    // When a resource is not present, for example Help, the style's SP_DialogHelpButton picture is
    // returned instead.
    if (QFile::exists(QString::fromLatin1(entry.resource)))
        return QIcon(QString::fromLatin1(entry.resource));
    return QApplication::style()->standardIcon(entry.fallback);
}

} // namespace vz
