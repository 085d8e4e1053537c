// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Questions answered from a path's text, and the places the program starts
// from (current folder, home folder). Nothing here looks at the file system
// beyond getcwd and the user's passwd entry.

#include <string>

namespace vz {

// The text up to and including the last '/'; empty when there is none.
std::string ExtractFilePath(const std::string& path);

// The folder that holds the last name of path: the text before the last '/',
// "/" for a name right under the root, "." for a name without a folder.
// "a/b/" is the folder "a/b" itself (its empty last name is in it).
std::string FolderOf(const std::string& path);

// The text after the last '/': the last name of path, the whole of it when
// it holds no '/'; empty when it ends in '/'.
std::string NameOf(const std::string& path);

// path without its trailing slashes ("/tmp/x/" -> "/tmp/x"), so that a
// folder's parent and last name are those of the folder itself. The root
// stays "/" ("///" too), and "" stays "".
std::string WithoutTrailingSlashes(const std::string& path);

// getcwd(3); empty text when the current folder cannot be told.
std::string GetCurrentDir();

// The user's home folder: $HOME when set and not empty, else the home of the
// user's passwd entry; empty when neither tells. Never a stand-in such as
// /tmp: a caller that keeps the user's own files there must fail instead.
std::string HomeFolder();

// A folder of the XDG base-directory rules: $variable when it holds a full
// path, else underHome inside the home folder ("~/.local/share" for
// XDG_DATA_HOME); empty when neither can be told.
std::string XdgFolder(const char* variable, const std::string& underHome);

// The folder of the running executable, ending in "/", read from
// /proc/self/exe with every link resolved; the current folder when that
// cannot be read.
std::string ExecutableFolder();

} // namespace vz
