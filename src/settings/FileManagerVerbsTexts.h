// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of the files written for each file manager: Dolphin's service
// menus, Nemo's actions, the Nautilus and Caja scripts, Thunar's actions, and
// the launcher that some of them start.

#include <string>

#include "platform/Translate.h"

namespace vz::verbs {

// Every file of ours carries this line, so that an entry whose record was lost
// (say, the program was killed between writing it and writing the manifest) is
// still recognised as ours and replaced, while a file the user made under the
// same name is never overwritten.
inline constexpr const char* kMarker =
    "# Context-menu entry of Vevi Zarivoz; the program removes it again when "
    "its context-menu setting is cleared.";

// The entries' names; the entries show them in the user's language.
inline constexpr const char* kFileVerb = N_("Brask File");
inline constexpr const char* kFolderVerb = N_("Brask Folder");
inline constexpr const char* kThunarFileId = "vevizarivoz-brask-file";
inline constexpr const char* kThunarFolderId = "vevizarivoz-brask-folder";
// The file types of Thunar's actions for files and for folders.
inline constexpr const char* kThunarFileTypes =
    "\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n";
inline constexpr const char* kThunarFolderTypes = "\t<directories/>\n";

// Thunar starts commands in the clicked item's folder. The program finds its
// help and its default list in its current folder, so the command moves to
// the program's folder first, unless the launcher (which does so itself) runs.
// %f is an absolute path, so the move does not change what it names.
std::string ThunarCommand(const std::string& program, const std::string& workingFolder);

// workingFolder, when not empty, becomes the entry's Path: KIO starts the
// program there instead of in the clicked item's folder.
std::string DolphinServiceMenu(const char* verb, const char* mimeType, const char* action,
                               const std::string& program, const std::string& workingFolder);

// Nemo actions cannot name a folder to start in: program is the launcher.
std::string NemoAction(const char* verb, const char* extensions, const std::string& program);

// Nautilus and Caja hand scripts the selected items as arguments (names
// relative to the shown folder in some releases) and run them in the shown
// folder. The program takes one path, so it is started once for every item,
// the way a verb runs once per file, and in its own folder, where it finds its
// help and its default list; names are made absolute before that move.
//
// Both file managers run the script through a desktop-entry command line and
// so expand '%' codes in the names on the way ("report %f.txt" arrives as
// "report .txt", another file). They also list the selected paths exactly, one
// a line, in selectionVariable; when that list belongs to these arguments
// (one path for each, each path one that could have become its argument) the
// listed paths are taken instead. A list that does not fit (a name with a line
// break in it spans two lines; a list left over from elsewhere) recovers no
// exact name: nothing is started with a guessed one, and the program says so
// in a box of its own.
std::string NautilusCajaScript(const char* verb, const char* selectionVariable, const std::string& program,
                               const std::string& folder);

// The entries that cannot start the program in its folder themselves (Nemo
// has no way to name one; the others when the folder's path cannot be written
// in their files) start this script instead. Arguments keep their order; a
// relative one is made absolute while the caller's folder is still current.
std::string LauncherScript(const std::string& program, const std::string& folder);

// One <action> of uca.xml running command (see ThunarCommand).
std::string ThunarAction(const char* verb, const char* id, const std::string& command,
                         const char* types);

} // namespace vz::verbs
