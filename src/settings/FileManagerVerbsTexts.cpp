// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileManagerVerbsTexts.h"

#include "settings/FileManagerVerbs.h"
#include "settings/FileManagerVerbsQuoting.h"

namespace vz::verbs {

namespace {

// Thunar replaces %f by the clicked path (quoted for sh) and %% by %, anywhere
// in the command, then runs it with sh -c; so every % of ours is doubled.
std::string ThunarWord(const std::string& text)
{
    std::string word;
    // The '%' is doubled after shell quoting, so Thunar turns it back into one. For example,
    // "/opt/50%" becomes '/opt/50%%'.
    for (const char c : ShellQuote(text)) {
        word += c;
        if (c == '%')
            word += '%';
    }
    return word;
}

} // namespace

std::string ThunarCommand(const std::string& program, const std::string& workingFolder)
{
    // With no folder, Thunar runs the program directly in the clicked item's folder.
    if (workingFolder.empty())
        return ThunarWord(program) + " %f";
    // "&&" keeps the program from starting if the cd fails. "-P" resolves links in the folder's
    // path. "exec" replaces the sh. The %f stays single so that Thunar substitutes it.
    return "cd -P " + ThunarWord(workingFolder) + " && exec " + ThunarWord(program) + " %f";
}

std::string DolphinServiceMenu(const char* verb, const char* mimeType, const char* action,
                               const std::string& program, const std::string& workingFolder)
{
    // The Path line is left out entirely when workingFolder is empty. MimeType and Actions are
    // lists, hence the trailing ';'. %f hands over one path for each start.
    return std::string(kMarker) + "\n"
           "[Desktop Entry]\n"
           "Type=Service\n" +
           (workingFolder.empty() ? std::string() : "Path=" + KeyFileString(workingFolder) + "\n") +
           "MimeType=" + mimeType + ";\n"
           "Actions=" + action + ";\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "X-KDE-Priority=TopLevel\n"
           // The program needs a path on this machine; for other places
           // (remote folders, the trash) the entry would shred a copy.
           "X-KDE-Protocols=file\n"
           "\n"
           "[Desktop Action " + action + "]\n"
           "Name=" + KeyFileString(verb) + "\n"
           "Exec=" + DesktopExecArgument(program) + " %f\n";
}

std::string NemoAction(const char* verb, const char* extensions, const std::string& program)
{
    // %F with Selection=s passes the single selected path. Extensions is a ';'-terminated list, as
    // the key-file list rule requires.
    return std::string(kMarker) + "\n"
           "[Nemo Action]\n"
           "Name=" + KeyFileString(verb) + "\n"
           "Exec=" + DesktopExecArgument(program) + " %F\n"
           "Selection=s\n"
           "Extensions=" + extensions + ";\n"
           // Nemo then encloses the clicked path in double quotes with its
           // quotes and backslashes escaped, so blanks do not split it.
           "Quote=double\n"
           "UriScheme=file\n";
}

// selectionVariable is spliced unquoted into "${...+set}" and "$...", so it must be a plain shell
// variable name.
std::string NautilusCajaScript(const char* verb, const char* selectionVariable, const std::string& program,
                               const std::string& folder)
{
    const std::string variable = selectionVariable;
    // If the variable is set (even empty), each argument in turn is paired with the next line of
    // the list and checked with could_be. The argument is then shifted off and the listed path
    // appended. After count rounds, "$@" holds the listed paths in order, and any lines left over
    // mean refusal. For example, for listed "/d/report %f.txt" and $1 "/d/report .txt", before is
    // "/d/report " and after is ".txt", which $1 matches. Each item then gets its own background
    // start, and wait holds the script until all have ended.
    return std::string("#!/bin/sh\n") + kMarker + "\n"
           "# " + verb + ": starts Vevi Zarivoz in its program folder once for every\n"
           "# selected item, with that item's path as its only argument.\n"
           "folder=" + ShellQuote(folder) + "\n"
           "program=" + ShellQuote(program) + "\n"
           "\n"
           "# Whether the listed path $2 could have reached this script as $1: the\n"
           "# same, or, when it holds '%', changed only from its first '%' to the\n"
           "# character after its last one. A relative $1 is a name in the shown folder.\n"
           "could_be() {\n"
           "\t[ -n \"$2\" ] || return 1\n"
           "\tcase $1 in\n"
           "\t\t/*) listed=$2 ;;\n"
           "\t\t*) listed=${2##*/} ;;\n"
           "\tesac\n"
           "\t[ \"$1\" = \"$listed\" ] && return 0\n"
           "\tcase $listed in\n"
           "\t\t*%*) ;;\n"
           "\t\t*) return 1 ;;\n"
           "\tesac\n"
           "\tbefore=${listed%%\"%\"*}\n"
           "\tcase $listed in\n"
           "\t\t*%) after= ;;\n"
           "\t\t*) after=${listed##*%?} ;;\n"
           "\tesac\n"
           "\tcase $1 in\n"
           "\t\t\"$before\"*\"$after\") return 0 ;;\n"
           "\tesac\n"
           "\treturn 1\n"
           "}\n"
           "\n"
           "refuse() {\n"
           "\techo \"" + verb + ": the file manager did not pass on the exact names of the selected items; nothing was started with them.\" >&2\n"
           "\t(cd -P \"$folder\" && " + kSelectionRefusedVariable + "=1 exec \"$program\")\n"
           "\texit 1\n"
           "}\n"
           "\n"
           "if [ \"${" + variable + "+set}\" = set ]; then\n"
           "\trest=$" + variable + "\n"
           "\tnl='\n"
           "'\n"
           "\tcount=$#\n"
           "\twhile [ \"$count\" -gt 0 ]; do\n"
           "\t\tcase $rest in\n"
           "\t\t\t*\"$nl\"*) path=${rest%%\"$nl\"*}; rest=${rest#*\"$nl\"} ;;\n"
           "\t\t\t*) path=$rest; rest= ;;\n"
           "\t\tesac\n"
           "\t\tcould_be \"$1\" \"$path\" || refuse\n"
           "\t\tshift\n"
           "\t\tset -- \"$@\" \"$path\"\n"
           "\t\tcount=$((count - 1))\n"
           "\tdone\n"
           "\t[ -z \"$rest\" ] || refuse\n"
           "fi\n"
           "\n"
           "for item in \"$@\"; do\n"
           "\tcase $item in\n"
           "\t\t''|/*) ;;\n"
           "\t\t*) item=$PWD/$item ;;\n"
           "\tesac\n"
           "\t(cd -P \"$folder\" && exec \"$program\" \"$item\") &\n"
           "done\n"
           "wait\n";
}

std::string LauncherScript(const std::string& program, const std::string& folder)
{
    // The same rotation as in the Nautilus script turns each relative argument into "$PWD/arg"
    // before the cd, keeping the order. Empty arguments are kept unchanged. If the cd fails, the
    // script exits 1 without starting the program.
    return std::string("#!/bin/sh\n") + kMarker + "\n"
           "# Starts Vevi Zarivoz in its program folder for the context-menu entries\n"
           "# that cannot do so themselves.\n"
           "count=$#\n"
           "while [ \"$count\" -gt 0 ]; do\n"
           "\tcase $1 in\n"
           "\t\t''|/*) set -- \"$@\" \"$1\" ;;\n"
           "\t\t*) set -- \"$@\" \"$PWD/$1\" ;;\n"
           "\tesac\n"
           "\tshift\n"
           "\tcount=$((count - 1))\n"
           "done\n"
           "cd -P " + ShellQuote(folder) + " || exit 1\n"
           "exec " + ShellQuote(program) + " \"$@\"\n";
}

std::string ThunarAction(const char* verb, const char* id, const std::string& command,
                         const char* types)
{
    // verb and command are escaped, but id and types go in as written, so they must already be
    // valid XML. The "*" pattern matches every name, and types chooses between files and folders.
    return std::string("<action>\n") +
           "\t<icon></icon>\n"
           "\t<name>" + XmlEscape(verb) + "</name>\n"
           "\t<unique-id>" + id + "</unique-id>\n"
           "\t<command>" + XmlEscape(command) + "</command>\n"
           "\t<description></description>\n"
           "\t<patterns>*</patterns>\n" +
           types +
           "</action>\n";
}

} // namespace vz::verbs
