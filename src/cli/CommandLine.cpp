// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

namespace vz::cli {

namespace {

ParsedCommandLine Error(std::string message)
{
    return ParsedCommandLine{std::nullopt, std::move(message)};
}

std::string InvalidPasses(const std::string& text)
{
    return "invalid number of passes '" + text + "': give a number from 0 to " + std::to_string(kMaxPasses);
}

} // namespace

std::optional<int> ParsePasses(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Stops before an overflow however many digits follow.
        if (value > kMaxPasses)
            return std::nullopt;
    }
    return value;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const std::optional<std::string> attached =
                equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1));
            if (name == "--passes" || name == "--report") {
                std::string value;
                if (attached) {
                    value = *attached;
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    return Error("option '" + name + "' needs " + (name == "--passes" ? "a number" : "a file"));
                }
                if (name == "--report") {
                    if (value.empty())
                        return Error("option '--report' needs a file");
                    line.report = value;
                    continue;
                }
                line.passes = ParsePasses(value);
                if (!line.passes)
                    return Error(InvalidPasses(value));
                continue;
            }
            if (name == "--free-space") {
                if (attached)
                    line.freeSpace.push_back(*attached);
                else if (i + 1 < args.size())
                    line.freeSpace.push_back(args[++i]);
                else
                    return Error("option '--free-space' needs a folder");
                if (line.freeSpace.back().empty())
                    return Error("option '--free-space' needs a folder");
                continue;
            }
            bool* flag = nullptr;
            if (name == "--recursive")
                flag = &line.recursive;
            else if (name == "--require-in-place")
                flag = &line.requireInPlace;
            else if (name == "--help")
                flag = &line.help;
            else if (name == "--version")
                flag = &line.version;
            else if (name == "--trash")
                flag = &line.trash;
            if (name == "--verbose" || name == "--quiet" || name == "--no-verify") {
                if (attached)
                    return Error("option '" + name + "' takes no value");
                if (name == "--no-verify")
                    line.verify = false;
                else
                    line.verbosity = name == "--verbose" ? Verbosity::Verbose : Verbosity::Quiet;
                continue;
            }
            if (!flag)
                return Error("unknown option '" + name + "'");
            if (attached)
                return Error("option '" + name + "' takes no value");
            *flag = true;
            continue;
        }
        // A group of short options; -n takes the rest of the group, or the
        // next argument, as its number.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char option = arg[k];
            if (option == 'n') {
                std::string value;
                if (k + 1 < arg.size())
                    value = arg.substr(k + 1);
                else if (i + 1 < args.size())
                    value = args[++i];
                else
                    return Error("option '-n' needs a number");
                line.passes = ParsePasses(value);
                if (!line.passes)
                    return Error(InvalidPasses(value));
                break;
            }
            if (option == 'r' || option == 'R')
                line.recursive = true;
            else if (option == 'v')
                line.verbosity = Verbosity::Verbose;
            else if (option == 'q')
                line.verbosity = Verbosity::Quiet;
            else
                return Error(std::string("unknown option '-") + option + "'");
        }
    }
    if (line.paths.empty() && !line.trash && line.freeSpace.empty() && !line.help && !line.version)
        return Error("missing path");
    return ParsedCommandLine{line, {}};
}

std::string HelpText()
{
    return "Usage: vzshred [OPTION]... PATH...\n"
           "  or:  vzshred [OPTION]... [PATH]... [--trash] [--free-space DIR]...\n"
           "Overwrite each file with generated bytes, pass by pass, each pass flushed to\n"
           "the disk; then rename it to a cover name (\"########\") and delete it.\n"
           "Folders are shredded with everything in them, depth first, when -r is given.\n"
           "\n"
           "  -n, --passes=N       overwrite each file N times (0 to 100); default: the\n"
           "                         cover times last used in Vevi Zarivoz when 1 to\n"
           "                         100, else 3; with 0 files are only deleted\n"
           "  -r, -R, --recursive  shred folders and everything in them\n"
           "  -v, --verbose        name each path on stdout when it is gone, with what can\n"
           "                         be proven of its passes; on a terminal, show a\n"
           "                         progress line (pass, percentage, speed, time left)\n"
           "  -q, --quiet          print nothing about the paths; the exit status tells\n"
           "      --no-verify      do not read the last pass back from the disk; default:\n"
           "                         read back, unless \"Verify\" is stored as 0\n"
           "      --require-in-place  exit 1 unless every file's passes were proven to\n"
           "                         land on its old blocks (verdict in-place), or it\n"
           "                         held no data to reach (verdict no data)\n"
           "      --report=FILE    write the run report to FILE (JSON Lines: one object\n"
           "                         per regular file, then one for the run)\n"
           "      --trash          shred every item of your trash (the home trash and\n"
           "                         the trash folders of mounted drives) and its record\n"
           "      --free-space=DIR fill the free space of the file system that holds DIR\n"
           "                         with generated bytes, flush it, and give it back;\n"
           "                         one pass unless -n says more\n"
           "      --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Links are removed, never followed; FIFOs, sockets and devices are removed\n"
           "unopened. A file open in another program is not shredded. \"/\" is refused.\n"
           "SIGINT (Ctrl+C) or SIGTERM stops after the current step, like the window's\n"
           "Stop: the file in flight keeps its name; what was left is listed. A second\n"
           "signal ends the program at once.\n"
           "\n"
           "Each file's passes get a verdict from the file system's map of the file:\n"
           "in-place, moved, shared, encoded, unchecked, journaled, linked, none or\n"
           "no data; the last pass is read back from the disk (equal, differs, skipped).\n"
           "A file that is gone without proof that its old bytes were overwritten gets\n"
           "one line on stderr (not with -q).\n"
           "\n"
           "Exit status: 0 every path is gone; 1 a path could not be shredded, or a\n"
           "failure was met inside a folder, or with --require-in-place a file was not\n"
           "in-place; 2 usage error (nothing was touched); 130 stopped by SIGINT or\n"
           "SIGTERM.\n"
           "\n"
           "Overwriting reaches the old bytes only where the file system writes in place:\n"
           "not on copy-on-write file systems (Btrfs, ZFS), in snapshots or backups, nor\n"
           "reliably on flash storage. The free-space wipe reaches the blocks the file\n"
           "system reports free: not blocks reserved for root (unless run as root), the\n"
           "journal, snapshots, nor names of deleted files kept in folders. Memory-backed\n"
           "file systems (tmpfs, ramfs) are refused. See \"man vzshred\".\n";
}

std::string VersionText()
{
    return std::string("vzshred (Vevi Zarivoz) ") + VZ_VERSION + "\n" +
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace vz::cli
