// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writing a path into the files of the file managers so that it reaches the
// program exactly: as a word of sh, as an argument of a desktop entry's Exec
// line, as XML text.

#include <string>

namespace vz::verbs {

// A POSIX sh word that stands for exactly `text`: single quotes keep every
// byte literally, and a single quote itself is closed, escaped and reopened.
std::string ShellQuote(const std::string& text);

// Desktop entries (Dolphin) and Nemo actions are UTF-8 key files whose string
// values cannot hold control characters other than tab and line breaks (and
// those only escaped). The freedesktop rules also forbid '=' in the program's
// path. Neither can hold a '%' in the program's path: Nemo expands its tokens
// before any quoting is undone and has no reliable escape for it, and KIO
// looks for the program under the word as written, "%%" and all, while its
// older releases undo the "%%" that the freedesktop rules ask for; no
// spelling starts the program in both.
bool FitsDesktopExec(const std::string& program);

// The key-file string escapes, which readers undo before anything else:
// backslash doubled, tab and line breaks as \t \n \r.
std::string KeyFileString(const std::string& value);

// One argument of an Exec line: enclosed in double quotes with the double
// quote, backtick, dollar and backslash escaped by a backslash and a literal
// percent sign doubled; then the key-file string escapes.
std::string DesktopExecArgument(const std::string& argument);

// XML 1.0 text cannot hold most control characters, and a parser turns a
// carriage return into a line feed.
bool FitsXml(const std::string& text);

std::string XmlEscape(const std::string& text);

} // namespace vz::verbs
