// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The context-menu entries read back by each file manager's own rules, and
// started the way it starts them.

#include <map>
#include <string>
#include <vector>

namespace vz::test {

using Strings = std::vector<std::string>;

// ------------------------------------------------------------------ environment

bool Exists(const std::string& path);

bool IsExecutable(const std::string& path);

void MakeExecutable(const std::string& path);

// Runs argv without a shell in folder and waits for it; its standard error
// goes to errorFile when one is given.
int RunIn(const Strings& argv, const std::string& folder, const std::string& errorFile = {});

Strings SplitNul(const std::string& record);

// ------------------------------------------------------------------ key files

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

KeyFile ReadKeyFile(const std::string& text);

// The string escapes of key files, as GLib and KConfig undo them; anything
// else after a backslash makes GLib refuse the whole value.
std::string UnescapeKeyFileString(const std::string& raw);

// An Exec line by the freedesktop rules, as Dolphin (KIO) reads it: quoting
// undone first, then the field codes, which only stand alone outside quotes.
// KIO looks for the program under its word as written, before any "%%" is
// undone, and its older releases do undo it: a '%' in the program's word
// starts the program in neither or only one of them.
Strings ExpandDesktopExec(const std::string& exec, const std::string& clicked);

// GLib's g_shell_parse_argv, which Nemo runs its expanded Exec line through.
Strings GShellParse(const std::string& line);

// Nemo puts the path for %F between the double quotes of Quote=double, with
// its quotes and backslashes escaped. Nemo looks only at the first % it finds,
// so %F must be the only one.
Strings ExpandNemoExec(const std::string& exec, const std::string& clicked);

// ------------------------------------------------------------------ Nautilus and Caja

// What a selected name becomes as an argument of a script: both file managers
// start scripts through a desktop-entry command line, whose '%' codes GLib
// expands, with no files given: "%%" becomes "%", a file, URI, name or icon
// code becomes nothing, and so does any other code; a '%' at the very end stays.
std::string AsScriptArgument(const std::string& name);

// The list of selected paths that both file managers give their scripts: each
// path followed by a line feed.
std::string SelectionList(const Strings& paths);

// ------------------------------------------------------------------ Thunar

struct UcaAction {
    std::string name;
    std::string id;
    std::string command;
    std::string patterns;
    Strings types;
};

std::vector<UcaAction> ReadUca(const std::string& text);

std::vector<UcaAction> OurUcaActions(const std::vector<UcaAction>& all);

// Thunar's expansion: %f becomes the path quoted as g_shell_quote does, %%
// a %, any other % pair nothing; then /bin/sh -c runs the line.
Strings ThunarArgv(const std::string& command, const std::string& clicked);

} // namespace vz::test
