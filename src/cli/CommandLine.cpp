// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <string_view>

#include "platform/Translate.h"

namespace vz::cli {

namespace {

// Every usage error returns through here with commandLine unset, so parsing stops at the first
// error and no half-filled CommandLine reaches the caller.
ParsedCommandLine Error(std::string message)
{
    return ParsedCommandLine{std::nullopt, std::move(message)};
}

std::string InvalidPasses(const std::string& text)
{
    // The message quotes the text as it was typed and takes the bound from kMaxPasses, so "abc",
    // "-1" and "101" all get the same wording.
    return Format(_("invalid number of passes '%1': give a number from 0 to %2"), {text, std::to_string(kMaxPasses)});
}

} // namespace

// Reads decimal digits from left to right. Empty text, a sign, a space or any other non-digit
// gives nullopt. Leading zeros are accepted: "007" gives 0, 0, 7 and so 7, while "101" gives 1,
// 10, 101 and is refused at the third digit.
std::optional<int> ParsePasses(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The bound is checked after each digit, so value is at most kMaxPasses before this line
        // and value * 10 + 9 stays at most 1009. For the same reason "000000000050" is still read
        // as 50.
        value = value * 10 + (c - '0');
        // Stops before an overflow however many digits follow.
        if (value > kMaxPasses)
            return std::nullopt;
    }
    return value;
}

namespace {

// Every option, by its long name and its short letter (0: none). The
// spellings follow the GNU tools: a long option may be shortened to any
// prefix that names one option only, short options may be grouped, a value
// comes after "=" or as the next argument.
enum class OptionId {
    // Apply switches on these. Passes has two spellings in kOptions, so --passes and --iterations
    // behave identically.
    Passes, Recursive, Verbose, Quiet, NoVerify, RequireInPlace, Report, Trash, FreeSpace, Help, Version,
    Remove, Force, Zero, ReachMoved,
};

struct Option {
    const char* name;  // without "--"
    // 0 means the option has only a long form, and ByLetter is never asked for it by a real
    // letter.
    char letter;
    OptionId id;
    const char* value;  // the usage error when the value is missing; nullptr: takes none
};

// Order matters: ByLetter returns the first entry with a letter, and ByName lists ambiguous
// candidates in table order. For example, "--re" matches recursive, require-in-place, report,
// reach-moved and remove. The value texts are only marked with N_ here and are translated where
// they are used, through _(option->value).
constexpr Option kOptions[] = {
    {"passes", 'n', OptionId::Passes, N_("option '%1' needs a number")},
    // The name shred gives its pass count.
    {"iterations", 0, OptionId::Passes, N_("option '%1' needs a number")},
    {"recursive", 'r', OptionId::Recursive, nullptr},
    {"verbose", 'v', OptionId::Verbose, nullptr},
    {"quiet", 'q', OptionId::Quiet, nullptr},
    {"no-verify", 0, OptionId::NoVerify, nullptr},
    {"require-in-place", 0, OptionId::RequireInPlace, nullptr},
    {"report", 0, OptionId::Report, N_("option '%1' needs a file")},
    {"trash", 0, OptionId::Trash, nullptr},
    {"free-space", 0, OptionId::FreeSpace, N_("option '%1' needs a folder")},
    {"reach-moved", 0, OptionId::ReachMoved, nullptr},
    {"help", 0, OptionId::Help, nullptr},
    {"version", 0, OptionId::Version, nullptr},
    {"remove", 'u', OptionId::Remove, nullptr},
    {"force", 'f', OptionId::Force, nullptr},
    {"zero", 'z', OptionId::Zero, nullptr},
};

// -R is rm's spelling of -r.
const Option* ByLetter(char letter)
{
    // Only the lookup is remapped; the caller builds spelled from the typed letter, so an error
    // still names "-R".
    if (letter == 'R')
        letter = 'r';
    // A linear scan of the table; an unknown letter such as 'x' gives nullptr, and the caller
    // reports "unknown option '-x'".
    for (const Option& option : kOptions)
        if (option.letter == letter)
            return &option;
    return nullptr;
}

// The option a long name stands for: itself, or the one option it is a
// prefix of; else the usage error.
const Option* ByName(const std::string& name, std::string& error)
{
    std::vector<const Option*> candidates;
    for (const Option& option : kOptions) {
        // An exact match returns at once, before later entries are checked, so a full name is
        // never ambiguous.
        if (name == option.name)
            return &option;
        // An empty name (from "--=3") is never a candidate, so it ends as "unknown option '--'"
        // rather than matching every option.
        if (!name.empty() && std::string_view(option.name).substr(0, name.size()) == name)
            candidates.push_back(&option);
    }
    if (candidates.size() == 1)
        return candidates.front();
    if (candidates.empty()) {
        error = Format(_("unknown option '%1'"), {"--" + name});
    } else {
        std::string possibilities;
        // Builds a space-separated list such as "'--recursive' '--require-in-place'", with no
        // separator before the first entry.
        for (const Option* option : candidates)
            possibilities += std::string(possibilities.empty() ? "" : " ") + "'--" + option->name + "'";
        error = Format(_("option '%1' is ambiguous; possibilities: %2"), {"--" + name, possibilities});
    }
    return nullptr;
}

// What a last pass of zeros would do here: shred offers it to hide the
// shredding of a file it leaves in place; every file here is removed.
std::string ZeroRefused(const std::string& spelled)
{
    // The text is built around the spelling that was typed, so "-z" and "--zero" are each refused
    // under their own name.
    return Format(_("option '%1' is refused: every file is renamed and removed after its passes, so a last pass of "
                    "zeros would hide nothing"),
                  {spelled});
}

// Applies one option; spelled is how it is named in an error ("-n",
// "--passes"), value set for an option that takes one.
std::optional<std::string> Apply(const Option& option, const std::string& spelled, const std::string& value,
                                 CommandLine& line)
{
    switch (option.id) {
    case OptionId::Passes:
        // A repeated -n is allowed and the last one wins; an invalid count still resets passes,
        // but the whole parse fails anyway.
        line.passes = ParsePasses(value);
        if (!line.passes)
            return InvalidPasses(value);
        break;
    case OptionId::Report:
        // An empty value comes from "--report=" or from an empty next argument. The table check
        // only ensures a value exists, not that it is non-empty.
        if (value.empty())
            return Format(_("option '%1' needs a file"), {spelled});
        line.report = value;
        break;
    case OptionId::FreeSpace:
        if (value.empty())
            return Format(_("option '%1' needs a folder"), {spelled});
        // Each --free-space adds a folder in the order given; the same folder given twice is kept
        // twice.
        line.freeSpace.push_back(value);
        break;
    case OptionId::Recursive: line.recursive = true; break;
    // -v and -q write the same field, so whichever comes last on the line decides.
    case OptionId::Verbose: line.verbosity = Verbosity::Verbose; break;
    case OptionId::Quiet: line.verbosity = Verbosity::Quiet; break;
    case OptionId::NoVerify: line.verify = false; break;
    case OptionId::RequireInPlace: line.requireInPlace = true; break;
    case OptionId::Trash: line.trash = true; break;
    case OptionId::ReachMoved: line.reachMoved = true; break;
    case OptionId::Help: line.help = true; break;
    case OptionId::Version: line.version = true; break;
    // Every file is removed after its passes, and a file its owner may not
    // write is given the owner's write permission for them: both are what
    // these ask for already.
    case OptionId::Remove:
    // Both are accepted and change nothing; the case comment above gives the reason.
    case OptionId::Force: break;
    case OptionId::Zero: return ZeroRefused(spelled);
    }
    return std::nullopt;
}

} // namespace

// Walks the arguments once, with index i advanced early when an option takes the next argument as
// its value.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone and any argument not starting with '-' are paths, and so is everything after
        // "--", including a second "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // rfind with position 0 tests only whether arg starts with "--".
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            // For "--passes=3", equals is 8 and substr(2, 6) gives "passes"; without '=', the rest
            // of the argument is the name.
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            std::string error;
            const Option* option = ByName(name, error);
            if (!option)
                return Error(error);
            // Errors name the full option even when a prefix was typed, so "--pass=x" is reported
            // as "--passes".
            const std::string spelled = std::string("--") + option->name;
            std::string value;
            if (!option->value) {
                if (equals != std::string::npos)
                    return Error(Format(_("option '%1' takes no value"), {spelled}));
            } else if (equals != std::string::npos) {
                // The text after '=' is taken as it is, even when empty; Apply rejects an empty
                // value.
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken even when it looks like an option, so "--report -v"
                // names a report file "-v".
                value = args[++i];
            } else {
                // The option is the last argument and has no value; the message comes from the
                // table's value text.
                return Error(Format(_(option->value), {spelled}));
            }
            if (std::optional<std::string> why = Apply(*option, spelled, value, line))
                return Error(std::move(*why));
            continue;
        }
        // A group of short options; one that takes a value takes the rest of
        // the group, or the next argument.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const std::string spelled = std::string("-") + arg[k];
            const Option* option = ByLetter(arg[k]);
            if (!option)
                return Error(Format(_("unknown option '%1'"), {spelled}));
            std::string value;
            if (option->value) {
                if (k + 1 < arg.size())
                    value = arg.substr(k + 1);
                else if (i + 1 < args.size())
                    value = args[++i];
                else
                    return Error(Format(_(option->value), {spelled}));
            }
            if (std::optional<std::string> why = Apply(*option, spelled, value, line))
                return Error(std::move(*why));
            // The rest of the group was used as the value, so scanning that argument stops here.
            if (option->value)
                break;
        }
    }
    // Any one of a path, --trash, --free-space, --help or --version is enough; options such as
    // --reach-moved or -n given alone are refused as "missing path".
    if (line.paths.empty() && !line.trash && line.freeSpace.empty() && !line.help && !line.version)
        return Error(_("missing path"));
    // An empty error together with a set commandLine marks success.
    return ParsedCommandLine{line, {}};
}

// Each paragraph is translated on its own and the pieces are joined, with untranslated "\n"
// separators between sections.
std::string HelpText()
{
    // One text per paragraph, so that a translator sees each whole.
    return _("Usage: vzshred [OPTION]... PATH...\n"
             "  or:  vzshred [OPTION]... [PATH]... [--trash] [--free-space DIR]...\n") +
           _("Overwrite each file with generated bytes, pass by pass, each pass flushed to\n"
             "the disk; then rename it to a cover name (\"########\") and delete it.\n"
             "Folders are shredded with everything in them, depth first, when -r is given.\n") +
           "\n" +
           _("  -n, --passes=N       overwrite each file N times (0 to 100); default: the\n"
             "                         cover times last used in Vevi Zarivoz when 1 to\n"
             "                         100, else 3; with 0 files are only deleted\n"
             "      --iterations=N   the same as --passes=N (shred's name for it)\n"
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
             "                         per regular file and per path not shredded, each\n"
             "                         with its absolute path, then one for the run)\n"
             "      --trash          shred every item of your trash (the home trash and\n"
             "                         the trash folders of mounted drives) and its record\n"
             "      --free-space=DIR fill the free space of the file system that holds DIR\n"
             "                         with generated bytes, flush it, and give it back;\n"
             "                         one pass unless -n says more\n"
             "  -u, --remove         accepted for shred's users: every file is renamed and\n"
             "                         removed after its passes anyway\n"
             "  -f, --force          accepted for shred's users: a file its owner may not\n"
             "                         write gets the owner's write permission for its\n"
             "                         passes anyway\n"
             "  -z, --zero           refused (exit 2): a last pass of zeros hides the\n"
             "                         shredding of a file that stays; here none stays\n"
             "      --help           show this help and exit\n"
             "      --version        show the version and exit\n") +
           _("      --reach-moved    after the paths, fill the free space of each drive where\n"
             "                         a file's passes moved (one pass) and tell per file\n"
             "                         whether the fill reached its old blocks; with\n"
             "                         --require-in-place a file reached counts as proven\n") +
           "\n" +
           _("A long option may be shortened to any prefix that names one option only\n"
             "(--verb); short options may be grouped (-uvn3); -- ends the options.\n") +
           "\n" +
           _("Links are removed, never followed; FIFOs, sockets and devices are removed\n"
             "unopened. A file open in another program is not shredded. \"/\" is refused.\n"
             "SIGINT (Ctrl+C) or SIGTERM stops after the current step, like the window's\n"
             "Stop: the file in flight keeps its name; what was left is listed. A second\n"
             "signal ends the program at once.\n") +
           "\n" +
           _("Each file's passes get a verdict from the file system's map of the file:\n"
             "in-place, moved, shared, encoded, unchecked, journaled, linked, none or\n"
             "no data; the last pass is read back from the disk (equal, differs, skipped).\n"
             "A file that is gone without proof that its old bytes were overwritten gets\n"
             "one line on stderr (not with -q).\n") +
           "\n" +
           _("Exit status: 0 every path is gone; 1 a path could not be shredded, or only\n"
             "its name was removed (other names keep the content), or a failure was met\n"
             "inside a folder, or with --require-in-place a file was not in-place; 2 usage\n"
             "error (nothing was touched); 130 stopped by SIGINT or SIGTERM.\n") +
           "\n" +
           _("Overwriting reaches the old bytes only where the file system writes in place:\n"
             "not on copy-on-write file systems (Btrfs, ZFS), in snapshots or backups, nor\n"
             "reliably on flash storage. The free-space wipe reaches the blocks the file\n"
             "system reports free: not blocks reserved for root (unless run as root), the\n"
             "journal, snapshots, nor names of deleted files kept in folders. Memory-backed\n"
             "file systems (tmpfs, ramfs) are refused. See \"man vzshred\".\n");
}

std::string VersionText()
{
    // Only the license paragraph passes through _; the line with the program name and version is
    // printed the same in every language.
    return std::string("vzshred (Vevi Zarivoz) ") + VZ_VERSION + "\n" +
           _("License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n");
}

} // namespace vz::cli
