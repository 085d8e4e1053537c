#pragma once

#include <string>
#include <utility>

namespace vz {

// How a path given as a list entry is read before anything of it is opened.

// The folder that holds the path's last name, as the user spelled it, and
// that name: "/a/b" is "/a/" and "b", "b" is "." and "b", "/a/" is "/a/" and "".
std::pair<std::string, std::string> SplitOffLastName(const std::string& path);

// A folder entry that is refused untouched, whatever it holds: the empty
// path, the root in any spelling ("/", "//", "/.", "/tmp/..") or reached
// through a link, and a path whose last name is "." or "..".
bool IsRefusedFolderPath(const std::string& path);

} // namespace vz
