// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The "Brask File" and "Brask Folder" entries in the context menus of the
// Linux file managers, installed for the current user.
//
// Where they go (XDG_DATA_HOME defaults to ~/.local/share, XDG_CONFIG_HOME to
// ~/.config):
//   Dolphin   ${XDG_DATA_HOME}/kio/servicemenus/vevizarivoz-brask-{file,folder}.desktop
//   Nemo      ${XDG_DATA_HOME}/nemo/actions/vevizarivoz-brask-{file,folder}.nemo_action
//   Nautilus  ${XDG_DATA_HOME}/nautilus/scripts/Brask File, Brask Folder
//   Caja      ${XDG_CONFIG_HOME}/caja/scripts/Brask File, Brask Folder
//   Thunar    two actions merged into ${XDG_CONFIG_HOME}/Thunar/uca.xml under the
//             unique ids "vevizarivoz-brask-file" and "vevizarivoz-brask-folder"
// and ${XDG_DATA_HOME}/VeviZarivoz/verbs-manifest records what was written, so
// that removal takes away exactly that.
//
// Every entry starts the program in its program folder (where it finds its
// help and its default list), whatever folder the file manager is showing:
// Dolphin entries name it as their Path, Thunar commands and the Nautilus and
// Caja scripts change to it. Nemo actions cannot name a folder, so they start
// the launcher script ${XDG_DATA_HOME}/VeviZarivoz/brask-launcher, which
// changes to the folder and runs the program; so do the Dolphin and Thunar
// entries when the program's path cannot be written in their files (bytes
// that are not UTF-8, control characters, or '=' or '%' in a desktop entry).
// The Nautilus and Caja scripts take the selected paths from the list the
// file manager gives them, since it changes '%' codes in the arguments.

#include <string>
#include <vector>

namespace vz {

// Set by the Nautilus and Caja scripts when they start the program to say
// that the file manager did not pass on the exact names of the selected
// items, so that none was handed over (see InstallFileManagerVerbs).
inline constexpr const char* kSelectionRefusedVariable = "VEVIZARIVOZ_SELECTION_REFUSED";

// Installs, for the current user, a "Brask File" entry for every file and a
// "Brask Folder" entry for folders in Dolphin, Nemo, Nautilus, Caja and
// Thunar, each starting "<installDir>VeviZarivoz" in the folder installDir
// with the clicked path, absolute, as its only argument. installDir is a byte string ending with "/". Returns one
// message per file that could not be written (naming the file); empty on
// success. A second call replaces the entries, never duplicates them.
std::vector<std::string> InstallFileManagerVerbs(const std::string& installDir);

// Removes exactly what InstallFileManagerVerbs recorded in its manifest.
// Returns failure messages; empty when everything recorded is gone (or
// nothing was installed).
std::vector<std::string> RemoveFileManagerVerbs();

} // namespace vz
