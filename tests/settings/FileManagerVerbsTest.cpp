// The context-menu entries in temporary XDG folders. Every entry is read back
// by its own file manager's rules and then really started, in the folder its
// file manager would start it in, against a stand-in "VeviZarivoz" that
// records the folder it runs in and the arguments it was given.

#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "settings/FileManagerVerbs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {
namespace {

using Strings = std::vector<std::string>;

// ------------------------------------------------------------------ environment

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsExecutable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

void MakeExecutable(const std::string& path)
{
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

// Runs argv without a shell in folder and waits for it; its standard error
// goes to errorFile when one is given.
int RunIn(const Strings& argv, const std::string& folder, const std::string& errorFile = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!errorFile.empty()) {
            const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0)
                ::_exit(126);
        }
        std::vector<char*> raw;
        for (const std::string& arg : argv)
            raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);
        if (::chdir(folder.c_str()) == 0)
            ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Strings SplitNul(const std::string& record)
{
    Strings parts;
    std::string::size_type start = 0;
    while (start < record.size()) {
        const std::string::size_type end = record.find('\0', start);
        parts.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ------------------------------------------------------------------ key files

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

KeyFile ReadKeyFile(const std::string& text)
{
    KeyFile groups;
    std::string group;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            group = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::string::size_type equals = line.find('=');
        if (equals == std::string::npos) {
            ADD_FAILURE() << "not a key-file line: " << line;
            continue;
        }
        EXPECT_EQ(groups[group].count(line.substr(0, equals)), 0u) << "key given twice: " << line;
        groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return groups;
}

// The string escapes of key files, as GLib and KConfig undo them; anything
// else after a backslash makes GLib refuse the whole value.
std::string UnescapeKeyFileString(const std::string& raw)
{
    std::string value;
    for (std::string::size_type i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        if (++i == raw.size()) {
            ADD_FAILURE() << "value ends in a backslash: " << raw;
            break;
        }
        switch (raw[i]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: ADD_FAILURE() << "invalid escape \\" << raw[i] << " in " << raw;
        }
    }
    return value;
}

// An Exec line by the freedesktop rules, as Dolphin (KIO) reads it: quoting
// undone first, then the field codes, which only stand alone outside quotes.
// KIO looks for the program under its word as written, before any "%%" is
// undone, and its older releases do undo it: a '%' in the program's word
// starts the program in neither or only one of them.
Strings ExpandDesktopExec(const std::string& exec, const std::string& clicked)
{
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    struct Arg {
        std::string text;
        bool quoted = false;
    };
    std::vector<Arg> args;
    std::string::size_type i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        Arg arg;
        if (exec[i] == '"') {
            arg.quoted = true;
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\') {
                    ++i;
                    if (i == exec.size() || std::string("\"`$\\").find(exec[i]) == std::string::npos)
                        ADD_FAILURE() << "backslash before a character that needs none in " << exec;
                }
                if (i < exec.size())
                    arg.text += exec[i];
            }
            if (i == exec.size())
                ADD_FAILURE() << "unterminated quote in " << exec;
            ++i;
            if (i < exec.size() && exec[i] != ' ')
                ADD_FAILURE() << "quoted argument not followed by a blank in " << exec;
        } else {
            for (; i < exec.size() && exec[i] != ' '; ++i) {
                if (reserved.find(exec[i]) != std::string::npos)
                    ADD_FAILURE() << "reserved character outside quotes in " << exec;
                arg.text += exec[i];
            }
        }
        args.push_back(arg);
    }

    Strings argv;
    if (!args.empty() && args.front().text.find('%') != std::string::npos)
        ADD_FAILURE() << "a '%' in the program's word, which KIO releases read differently: " << exec;
    for (const Arg& arg : args) {
        if (!arg.quoted && (arg.text == "%f" || arg.text == "%F")) {
            argv.push_back(clicked);
            continue;
        }
        std::string text;
        for (std::string::size_type j = 0; j < arg.text.size(); ++j) {
            if (arg.text[j] == '%') {
                if (j + 1 < arg.text.size() && arg.text[j + 1] == '%')
                    ++j;
                else
                    ADD_FAILURE() << "field code inside an argument: " << arg.text;
            }
            text += arg.text[j];
        }
        argv.push_back(text);
    }
    return argv;
}

// GLib's g_shell_parse_argv, which Nemo runs its expanded Exec line through.
Strings GShellParse(const std::string& line)
{
    Strings argv;
    std::string current;
    bool inWord = false;
    std::string::size_type i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                argv.push_back(current);
            current.clear();
            inWord = false;
            ++i;
        } else if (c == '#' && !inWord) {
            while (i < line.size() && line[i] != '\n')
                ++i;
        } else if (c == '\\') {
            inWord = true;
            if (i + 1 < line.size() && line[i + 1] != '\n')
                current += line[i + 1];
            i += 2;
        } else if (c == '\'') {
            inWord = true;
            const std::string::size_type end = line.find('\'', i + 1);
            EXPECT_NE(end, std::string::npos) << "unterminated ' in " << line;
            current += line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("\"\\$`\n").find(line[i + 1]) != std::string::npos) {
                    ++i;
                    if (line[i] == '\n')
                        continue;
                }
                current += line[i];
            }
            EXPECT_LT(i, line.size()) << "unterminated \" in " << line;
            ++i;
        } else {
            inWord = true;
            current += c;
            ++i;
        }
    }
    if (inWord)
        argv.push_back(current);
    return argv;
}

// Nemo puts the path for %F between the double quotes of Quote=double, with
// its quotes and backslashes escaped. Nemo looks only at the first % it finds,
// so %F must be the only one.
Strings ExpandNemoExec(const std::string& exec, const std::string& clicked)
{
    const std::string::size_type token = exec.find("%F");
    EXPECT_NE(token, std::string::npos) << exec;
    EXPECT_EQ(exec.find('%'), token) << "a % before the %F token: " << exec;
    EXPECT_EQ(exec.find('%', token + 1), std::string::npos) << "a % after the %F token: " << exec;
    std::string quoted = "\"";
    for (const char c : clicked) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return GShellParse(exec.substr(0, token) + quoted + exec.substr(token + 2));
}

// ------------------------------------------------------------------ Nautilus and Caja

// What a selected name becomes as an argument of a script: both file managers
// start scripts through a desktop-entry command line, whose '%' codes GLib
// expands, with no files given: "%%" becomes "%", a file, URI, name or icon
// code becomes nothing, and so does any other code; a '%' at the very end stays.
std::string AsScriptArgument(const std::string& name)
{
    std::string argument;
    for (std::string::size_type i = 0; i < name.size(); ++i) {
        if (name[i] != '%' || i + 1 == name.size()) {
            argument += name[i];
            continue;
        }
        if (name[++i] == '%')
            argument += '%';
    }
    return argument;
}

// The list of selected paths that both file managers give their scripts: each
// path followed by a line feed.
std::string SelectionList(const Strings& paths)
{
    std::string list;
    for (const std::string& path : paths)
        list += path + "\n";
    return list;
}

// ------------------------------------------------------------------ Thunar

struct UcaAction {
    std::string name;
    std::string id;
    std::string command;
    std::string patterns;
    Strings types;
};

std::vector<UcaAction> ReadUca(const std::string& text)
{
    // Some Thunar releases write the declaration with its attributes swapped.
    QString content = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (content.startsWith(QLatin1String("<?xml")))
        content = content.mid(content.indexOf(QLatin1String("?>")) + 2);
    QXmlStreamReader reader(content);
    std::vector<UcaAction> actions;
    std::string element;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const std::string name = reader.name().toString().toStdString();
            if (name == "action")
                actions.emplace_back();
            else if (!actions.empty() && (name.ends_with("-files") || name == "directories"))
                actions.back().types.push_back(name);
            element = name;
        } else if (token == QXmlStreamReader::Characters && !actions.empty()) {
            const std::string value = reader.text().toString().toStdString();
            if (element == "name")
                actions.back().name += value;
            else if (element == "unique-id")
                actions.back().id += value;
            else if (element == "command")
                actions.back().command += value;
            else if (element == "patterns")
                actions.back().patterns += value;
        } else if (token == QXmlStreamReader::EndElement) {
            element.clear();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << text;
    return actions;
}

std::vector<UcaAction> OurUcaActions(const std::vector<UcaAction>& all)
{
    std::vector<UcaAction> ours;
    for (const UcaAction& action : all) {
        if (action.id.rfind("vevizarivoz-", 0) == 0)
            ours.push_back(action);
    }
    return ours;
}

// Thunar's expansion: %f becomes the path quoted as g_shell_quote does, %%
// a %, any other % pair nothing; then /bin/sh -c runs the line.
Strings ThunarArgv(const std::string& command, const std::string& clicked)
{
    std::string line;
    for (std::string::size_type i = 0; i < command.size(); ++i) {
        if (command[i] == '%' && i + 1 < command.size()) {
            const char code = command[++i];
            if (code == 'f') {
                line += '\'';
                for (const char c : clicked)
                    line += c == '\'' ? std::string("'\\''") : std::string(1, c);
                line += '\'';
            } else if (code == '%') {
                line += '%';
            }
        } else {
            line += command[i];
        }
    }
    return {"/bin/sh", "-c", line};
}

// ------------------------------------------------------------------ fixture

struct Layout {
    std::string data;
    std::string config;
    std::string Dolphin(bool folder) const
    {
        return data + "/kio/servicemenus/vevizarivoz-brask-" + (folder ? "folder" : "file") + ".desktop";
    }
    std::string Nemo(bool folder) const
    {
        return data + "/nemo/actions/vevizarivoz-brask-" + (folder ? "folder" : "file") + ".nemo_action";
    }
    std::string Nautilus(bool folder) const { return data + "/nautilus/scripts/Brask " + (folder ? "Folder" : "File"); }
    std::string Caja(bool folder) const { return config + "/caja/scripts/Brask " + (folder ? "Folder" : "File"); }
    std::string Uca() const { return config + "/Thunar/uca.xml"; }
    std::string Manifest() const { return data + "/VeviZarivoz/verbs-manifest"; }
    std::string Launcher() const { return data + "/VeviZarivoz/brask-launcher"; }
    Strings EntryFiles() const
    {
        Strings files;
        for (const bool folder : {false, true}) {
            files.push_back(Dolphin(folder));
            files.push_back(Nemo(folder));
            files.push_back(Nautilus(folder));
            files.push_back(Caja(folder));
        }
        return files;
    }
};

class FileManagerVerbs : public ::testing::Test {
protected:
    FileManagerVerbs()
        : home_("HOME", root_.Path() + "/home"),
          data_("XDG_DATA_HOME", root_.Path() + "/home/data"),
          config_("XDG_CONFIG_HOME", root_.Path() + "/home/config"),
          configDirs_("XDG_CONFIG_DIRS", root_.Path() + "/etc-xdg")
    {
        layout_.data = root_.Path() + "/home/data";
        layout_.config = root_.Path() + "/home/config";
        root_.MakeDir("home");
        root_.MakeDir("work");
    }

    // A stand-in for the program in a folder named `folder` (raw bytes) that
    // appends the folder it runs in, its $0 and its arguments, NUL-separated,
    // to the record file.
    std::string MakeProgram(const std::string& folder)
    {
        const std::string dir = root_.MakeDir(folder) + "/";
        const std::string program = root_.WriteFile(
            folder + "/VeviZarivoz",
            "#!/bin/sh\nprintf '%s\\0' \"$(pwd -P)\" \"$0\" \"$@\" >> '" + Record() + "'\n"
            "[ -z \"${VEVIZARIVOZ_SELECTION_REFUSED+set}\" ] || printf '%s' \"$VEVIZARIVOZ_SELECTION_REFUSED\" > '" +
                Refused() + "'\n");
        MakeExecutable(program);
        return dir;
    }

    std::string Record() const { return root_ / "record"; }
    // What the stand-in was told about a refused selection; missing when nothing.
    std::string Refused() const { return root_ / "refused"; }

    // What the stand-in in dir records when started with `clicked`: the
    // install folder (as the kernel resolves it) as its working folder.
    static Strings Started(const std::string& dir, const std::string& clicked)
    {
        char* real = ::realpath(dir.c_str(), nullptr);
        EXPECT_NE(real, nullptr) << dir;
        const std::string folder = real ? real : "";
        std::free(real);
        return {folder, dir + "VeviZarivoz", clicked};
    }

    // Starts argv in `folder` (the work folder unless given) and returns what
    // the program recorded.
    Strings Launch(const Strings& argv, const std::string& folder = {})
    {
        ::unlink(Record().c_str());
        EXPECT_EQ(RunIn(argv, folder.empty() ? root_ / "work" : folder), 0) << argv[0];
        return SplitNul(ReadFileBytes(Record()));
    }

    // KIO starts a service-menu action in its Path, or else in the folder of
    // the clicked item.
    std::string DolphinStartFolder(bool folder, const std::string& clicked)
    {
        const KeyFile file = ReadKeyFile(Read(layout_.Dolphin(folder)));
        const auto& entry = file.at("Desktop Entry");
        if (const auto path = entry.find("Path"); path != entry.end())
            return UnescapeKeyFileString(path->second);
        return ParentOf(clicked);
    }

    static std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

    std::string Read(const std::string& path) const { return ReadFileBytes(path); }

    KeyFile::mapped_type DolphinAction(bool folder)
    {
        const KeyFile file = ReadKeyFile(Read(layout_.Dolphin(folder)));
        const std::string action = folder ? "braskFolder" : "braskFile";
        EXPECT_EQ(file.at("Desktop Entry").at("Actions"), action + ";");
        return file.at("Desktop Action " + action);
    }

    TempDir root_;
    ScopedEnv home_;
    ScopedEnv data_;
    ScopedEnv config_;
    ScopedEnv configDirs_;
    Layout layout_;
};

// ------------------------------------------------------------------ tests

TEST_F(FileManagerVerbs, InstallWritesEveryEntryAndRemoveTakesAllAway)
{
    const std::string dir = MakeProgram("opt/vz");
    EXPECT_EQ(InstallFileManagerVerbs(dir), Strings{});

    for (const std::string& file : layout_.EntryFiles())
        EXPECT_TRUE(Exists(file)) << file;
    for (const bool folder : {false, true}) {
        EXPECT_TRUE(IsExecutable(layout_.Dolphin(folder)));  // Dolphin ignores it otherwise
        EXPECT_TRUE(IsExecutable(layout_.Nautilus(folder)));
        EXPECT_TRUE(IsExecutable(layout_.Caja(folder)));
    }
    EXPECT_TRUE(IsExecutable(layout_.Launcher()));  // Nemo cannot name a starting folder itself

    const KeyFile fileMenu = ReadKeyFile(Read(layout_.Dolphin(false)));
    const KeyFile folderMenu = ReadKeyFile(Read(layout_.Dolphin(true)));
    EXPECT_EQ(fileMenu.at("Desktop Entry").at("Type"), "Service");
    EXPECT_EQ(fileMenu.at("Desktop Entry").at("MimeType"), "all/allfiles;");
    EXPECT_EQ(folderMenu.at("Desktop Entry").at("MimeType"), "inode/directory;");
    EXPECT_EQ(DolphinAction(false).at("Name"), "Brask File");
    EXPECT_EQ(DolphinAction(true).at("Name"), "Brask Folder");

    const KeyFile nemoFile = ReadKeyFile(Read(layout_.Nemo(false)));
    const KeyFile nemoFolder = ReadKeyFile(Read(layout_.Nemo(true)));
    EXPECT_EQ(nemoFile.at("Nemo Action").at("Name"), "Brask File");
    EXPECT_EQ(nemoFile.at("Nemo Action").at("Extensions"), "nodirs;");
    EXPECT_EQ(nemoFile.at("Nemo Action").at("Selection"), "s");
    EXPECT_EQ(nemoFolder.at("Nemo Action").at("Name"), "Brask Folder");
    EXPECT_EQ(nemoFolder.at("Nemo Action").at("Extensions"), "dir;");

    const std::vector<UcaAction> uca = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(uca.size(), 2u);
    EXPECT_EQ(uca[0].name, "Brask File");
    EXPECT_EQ(uca[0].id, "vevizarivoz-brask-file");
    EXPECT_EQ(uca[0].patterns, "*");
    EXPECT_EQ(uca[0].types, (Strings{"audio-files", "image-files", "other-files", "text-files", "video-files"}));
    EXPECT_EQ(uca[1].name, "Brask Folder");
    EXPECT_EQ(uca[1].id, "vevizarivoz-brask-folder");
    EXPECT_EQ(uca[1].types, Strings{"directories"});
    EXPECT_TRUE(Exists(layout_.Manifest()));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
    // The user had no uca.xml before, so Thunar goes back to the system one.
    EXPECT_FALSE(Exists(layout_.Uca()));
    EXPECT_FALSE(Exists(layout_.Manifest()));
    EXPECT_FALSE(Exists(layout_.data + "/VeviZarivoz"));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});  // nothing left to remove, nothing to say
}

TEST_F(FileManagerVerbs, RemoveWithoutInstallTouchesNothing)
{
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(layout_.data));
    EXPECT_FALSE(Exists(layout_.config));
}

struct PathCase {
    const char* label;
    std::string installFolder;  // under the temporary folder; raw bytes
    bool dolphinViaLauncher;
    bool thunarViaLauncher;
    bool linkedFolder = false;  // "linked" is made a link to "real/sub" first
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.label; }

class EntryArguments : public FileManagerVerbs, public ::testing::WithParamInterface<PathCase> {};

// Every entry, started as its file manager starts it (Dolphin and Thunar in the
// clicked item's folder, the scripts in the shown folder, Nemo in its own),
// runs the program in the install folder with the clicked path as one whole
// argument, and nothing in either path reaches a shell.
TEST_P(EntryArguments, StartTheProgramWithTheClickedPathWhole)
{
    const PathCase& param = GetParam();
    if (param.linkedFolder) {
        ASSERT_EQ(::symlink(root_.MakeDir("real/sub").c_str(), (root_ / "linked").c_str()), 0);
    }
    const std::string dir = MakeProgram(param.installFolder);
    const std::string program = dir + "VeviZarivoz";
    const std::string clickedFolder =
        root_.MakeDir("files/it's \"quoted\" $(touch pwned) `touch pwned` 50% \\x\\\\ ;&|<>*?#~ \xe9");
    const std::string clickedFile = root_.WriteFile(
        "files/it's \"quoted\" $(touch pwned) `touch pwned` 50% \\x\\\\ ;&|<>*?#~ \xe9/a  b's \"c\" $HOME %f 100%%.txt",
        "data");

    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});

    const std::vector<UcaAction> uca = OurUcaActions(ReadUca(Read(layout_.Uca())));
    ASSERT_EQ(uca.size(), 2u);
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder verb" : "file verb");
        const std::string clicked = folder ? clickedFolder : clickedFile;
        const Strings expected = Started(dir, clicked);

        const Strings dolphin =
            ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(folder).at("Exec")), clicked);
        EXPECT_EQ(dolphin.at(0), param.dolphinViaLauncher ? layout_.Launcher() : program);
        // The launcher moves to the folder itself; a direct start names it as its Path.
        EXPECT_EQ(DolphinStartFolder(folder, clicked), param.dolphinViaLauncher ? ParentOf(clicked) : dir);
        EXPECT_EQ(Launch(dolphin, DolphinStartFolder(folder, clicked)), expected) << "Dolphin";

        const KeyFile nemo = ReadKeyFile(Read(layout_.Nemo(folder)));
        EXPECT_EQ(nemo.at("Nemo Action").at("Quote"), "double");
        const Strings nemoArgv = ExpandNemoExec(UnescapeKeyFileString(nemo.at("Nemo Action").at("Exec")), clicked);
        EXPECT_EQ(nemoArgv.at(0), layout_.Launcher());
        EXPECT_EQ(Launch(nemoArgv), expected) << "Nemo";

        EXPECT_EQ(Launch({layout_.Nautilus(folder), clicked}, ParentOf(clicked)), expected) << "Nautilus";
        EXPECT_EQ(Launch({layout_.Caja(folder), clicked}, ParentOf(clicked)), expected) << "Caja";
        // As the file managers really start them: the argument changed by its
        // '%' codes, the exact path in the list.
        for (const char* variable : {"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", "CAJA_SCRIPT_SELECTED_FILE_PATHS"}) {
            ScopedEnv list(variable, SelectionList({clicked}));
            const std::string& script = variable[0] == 'N' ? layout_.Nautilus(folder) : layout_.Caja(folder);
            EXPECT_EQ(Launch({script, AsScriptArgument(clicked)}, ParentOf(clicked)), expected) << variable;
        }

        const UcaAction& action = uca[folder ? 1 : 0];
        EXPECT_EQ(action.command.find(param.thunarViaLauncher ? "brask-launcher" : "VeviZarivoz") !=
                      std::string::npos,
                  true)
            << action.command;
        EXPECT_EQ(Launch(ThunarArgv(action.command, clicked), ParentOf(clicked)), expected) << "Thunar";
    }
    EXPECT_FALSE(Exists(root_ / "work/pwned"));
    EXPECT_FALSE(Exists(root_ / "pwned"));
    EXPECT_FALSE(Exists(dir + "pwned"));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(layout_.Launcher()));
    EXPECT_TRUE(IsExecutable(program));  // the program itself is never touched
}

INSTANTIATE_TEST_SUITE_P(
    InstallFolders, EntryArguments,
    ::testing::Values(
        PathCase{"Blanks", "Program Files/Vevi Zarivoz", false, false},
        PathCase{"ShellAndQuoteCharacters", "it's \"q\" $(touch pwned) `touch pwned` \\b\\\\ ;&|<>*?#~ {a,b} $HOME",
                 false, false},
        PathCase{"LeadingDashAndTilde", "-P ~/-x", false, false},
        // KIO releases read a '%' in the program's word differently, so Dolphin
        // starts it through the launcher.
        PathCase{"Percent", "100% sure %f %%", true, false},
        PathCase{"PercentCodesOnly", "%u%%%", true, false},
        PathCase{"EqualsSign", "a=b", true, false},
        PathCase{"TabAndLineBreak", "tab\there\nline", false, false},
        PathCase{"NotUtf8", "caf\xe9 \xff", true, true},
        PathCase{"ControlCharacter", "bell\x07", true, true},
        // ".." after a link leads where the kernel says (real/vz), not back
        // beside the link: the program must run in the folder it is found in.
        PathCase{"DotDotAfterALink", "linked/../vz", false, false, true}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.label; });

// Names with '%' in them, clicked in every file manager: each entry starts the
// program with the name as it is, never with the other file that its changed
// argument would name.
class PercentNames : public FileManagerVerbs, public ::testing::WithParamInterface<const char*> {};

TEST_P(PercentNames, ReachTheProgramUnchanged)
{
    const std::string name = GetParam();
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    const std::vector<UcaAction> uca = OurUcaActions(ReadUca(Read(layout_.Uca())));
    ASSERT_EQ(uca.size(), 2u);

    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder verb" : "file verb");
        const std::string clicked = folder ? root_.MakeDir("shown/" + name + " dir") : root_.WriteFile("shown/" + name, "1");
        // The item that the changed argument names, when that is another one.
        const std::string changed = AsScriptArgument(folder ? name + " dir" : name);
        if (!changed.empty() && changed != (folder ? name + " dir" : name) && !Exists(shown + "/" + changed))
            root_.WriteFile("shown/" + changed, "not clicked");
        const Strings expected = Started(dir, clicked);

        EXPECT_EQ(Launch(ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(folder).at("Exec")), clicked),
                         DolphinStartFolder(folder, clicked)),
                  expected)
            << "Dolphin";
        const KeyFile nemo = ReadKeyFile(Read(layout_.Nemo(folder)));
        EXPECT_EQ(Launch(ExpandNemoExec(UnescapeKeyFileString(nemo.at("Nemo Action").at("Exec")), clicked)), expected)
            << "Nemo";
        {
            // Nautilus hands over the name relative to the shown folder here, Caja the whole path.
            ScopedEnv list("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", SelectionList({clicked}));
            EXPECT_EQ(Launch({layout_.Nautilus(folder), changed}, shown), expected) << "Nautilus";
        }
        {
            ScopedEnv list("CAJA_SCRIPT_SELECTED_FILE_PATHS", SelectionList({clicked}));
            EXPECT_EQ(Launch({layout_.Caja(folder), AsScriptArgument(clicked)}, shown), expected) << "Caja";
        }
        EXPECT_EQ(Launch(ThunarArgv(uca[folder ? 1 : 0].command, clicked), shown), expected) << "Thunar";
        EXPECT_FALSE(Exists(Refused()));
    }
}

INSTANTIATE_TEST_SUITE_P(, PercentNames,
                         ::testing::Values("report %f.txt", "100%", "%%", "see %u and %U", "%", "50%%f", "%c%k%i"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string label;
                             for (const char c : std::string(info.param))
                                 label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return label + "_" + std::to_string(info.index);
                         });

// Several items: each listed path goes with its own argument, whatever its
// name, relative or whole.
TEST_F(FileManagerVerbs, ScriptsTakeEveryListedPathInItsPlace)
{
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown");
    const Strings clicked = {root_.WriteFile("shown/a %f b", "1"), root_.WriteFile("shown/plain", "2"),
                             root_.MakeDir("shown/%%")};
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    ScopedEnv list("CAJA_SCRIPT_SELECTED_FILE_PATHS", SelectionList(clicked));

    ::unlink(Record().c_str());
    ASSERT_EQ(RunIn({layout_.Caja(false), "a  b", "plain", "%"}, shown), 0);
    const Strings recorded = SplitNul(ReadFileBytes(Record()));
    // The runs append to one record; their order is not fixed.
    ASSERT_EQ(recorded.size(), 9u);
    std::vector<Strings> runs;
    for (std::size_t i = 0; i < recorded.size(); i += 3)
        runs.emplace_back(recorded.begin() + static_cast<long>(i), recorded.begin() + static_cast<long>(i) + 3);
    std::sort(runs.begin(), runs.end());
    std::vector<Strings> expected;
    for (const std::string& path : clicked)
        expected.push_back(Started(dir, path));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(runs, expected);
}

struct RefusedCase {
    const char* label;
    Strings listed;     // under the shown folder; "" for a list that is set but empty
    Strings arguments;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class RefusedSelection : public FileManagerVerbs, public ::testing::WithParamInterface<RefusedCase> {};

// When the list cannot give back the clicked names exactly, nothing is started
// with any name: the program is started only to say so, and the script says so
// on its standard error too.
TEST_P(RefusedSelection, StartsTheProgramWithoutAnyName)
{
    const RefusedCase& param = GetParam();
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown");
    root_.WriteFile("shown/a\nb", "clicked");
    root_.WriteFile("shown/a", "not clicked");
    root_.WriteFile("shown/other", "not clicked");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    Strings listed;
    for (const std::string& name : param.listed)
        listed.push_back(shown + "/" + name);

    for (const bool caja : {false, true}) {
        SCOPED_TRACE(caja ? "Caja" : "Nautilus");
        ScopedEnv list(caja ? "CAJA_SCRIPT_SELECTED_FILE_PATHS" : "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS",
                       SelectionList(listed));
        ::unlink(Record().c_str());
        ::unlink(Refused().c_str());
        Strings argv{caja ? layout_.Caja(false) : layout_.Nautilus(false)};
        argv.insert(argv.end(), param.arguments.begin(), param.arguments.end());

        EXPECT_EQ(RunIn(argv, shown, root_ / "stderr"), 1);

        char* real = ::realpath(dir.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(SplitNul(ReadFileBytes(Record())), (Strings{real, dir + "VeviZarivoz"}));
        std::free(real);
        EXPECT_EQ(ReadFileBytes(Refused()), "1");
        EXPECT_EQ(ReadFileBytes(root_ / "stderr"),
                  "Brask File: the file manager did not pass on the exact names of the selected items; nothing was "
                  "started with them.\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    , RefusedSelection,
    ::testing::Values(RefusedCase{"NameWithALineBreak", {"a\nb"}, {"a\nb"}},
                      RefusedCase{"NameWithALineBreakBesideAnother", {"other", "a\nb"}, {"other", "a\nb"}},
                      RefusedCase{"ListOfAnotherItem", {"other"}, {"a"}},
                      RefusedCase{"MoreListedThanGiven", {"a", "other"}, {"a"}},
                      RefusedCase{"FewerListedThanGiven", {"a"}, {"a", "other"}},
                      RefusedCase{"EmptyList", {}, {"a"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

// Nautilus (in some releases) and Caja hand a script names relative to the
// shown folder, and several names when several items are selected.
TEST_F(FileManagerVerbs, ScriptsStartTheProgramOncePerItemWithAbsolutePaths)
{
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown folder");
    root_.WriteFile("shown folder/one file", "1");
    root_.WriteFile("shown folder/-two", "2");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});

    for (const std::string& script : {layout_.Nautilus(false), layout_.Caja(false)}) {
        ::unlink(Record().c_str());
        ASSERT_EQ(RunIn({script, "one file", "-two"}, shown), 0);
        const Strings recorded = SplitNul(ReadFileBytes(Record()));
        // Both runs append to one record; their order is not fixed.
        ASSERT_EQ(recorded.size(), 6u) << script;
        Strings first(recorded.begin(), recorded.begin() + 3);
        Strings second(recorded.begin() + 3, recorded.end());
        if (first[2] != shown + "/one file")
            std::swap(first, second);
        EXPECT_EQ(first, Started(dir, shown + "/one file")) << script;
        EXPECT_EQ(second, Started(dir, shown + "/-two")) << script;
    }
}

// The launcher is only ever given absolute paths, but a relative one must
// still name the same item after the launcher has changed folders.
TEST_F(FileManagerVerbs, LauncherMakesRelativeNamesAbsoluteBeforeChangingFolder)
{
    const std::string dir = MakeProgram("opt/vz");
    const std::string shown = root_.MakeDir("shown folder");
    root_.WriteFile("shown folder/-one file", "1");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});

    EXPECT_EQ(Launch({layout_.Launcher(), "-one file"}, shown), Started(dir, shown + "/-one file"));
    EXPECT_EQ(Launch({layout_.Launcher(), shown + "/-one file"}, root_ / "work"), Started(dir, shown + "/-one file"));
}

TEST_F(FileManagerVerbs, SecondInstallReplacesEntriesInsteadOfAddingThem)
{
    const std::string first = MakeProgram("first");
    const std::string second = MakeProgram("second=folder");  // the second one needs the launcher
    ASSERT_EQ(InstallFileManagerVerbs(first), Strings{});
    const std::string manifestAfterFirst = Read(layout_.Manifest());
    ASSERT_EQ(InstallFileManagerVerbs(first), Strings{});
    EXPECT_EQ(Read(layout_.Manifest()), manifestAfterFirst);
    ASSERT_EQ(InstallFileManagerVerbs(second), Strings{});

    const std::vector<UcaAction> uca = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(uca.size(), 2u);
    const std::string clicked = root_.WriteFile("files/x", "x");
    const std::string shown = ParentOf(clicked);
    EXPECT_EQ(Launch(ThunarArgv(uca[0].command, clicked), shown), Started(second, clicked));
    EXPECT_EQ(Launch({layout_.Nautilus(false), clicked}, shown), Started(second, clicked));
    const Strings dolphin = ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(false).at("Exec")), clicked);
    EXPECT_EQ(dolphin.at(0), layout_.Launcher());
    EXPECT_EQ(Launch(dolphin, DolphinStartFolder(false, clicked)), Started(second, clicked));

    // Back to the first folder: every entry, the launcher too, is as the first install left it.
    ASSERT_EQ(InstallFileManagerVerbs(first), Strings{});
    EXPECT_EQ(Read(layout_.Manifest()), manifestAfterFirst);
    EXPECT_EQ(Launch({layout_.Launcher(), clicked}), Started(first, clicked));
    EXPECT_EQ(Launch(ExpandDesktopExec(UnescapeKeyFileString(DolphinAction(false).at("Exec")), clicked),
                     DolphinStartFolder(false, clicked)),
              Started(first, clicked));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
    EXPECT_FALSE(Exists(layout_.Uca()));
}

// Entries written where the folders were at install time are removed from
// there, even when the variables point elsewhere by then; a new install in the
// new place takes the old entries away.
TEST_F(FileManagerVerbs, EntriesFollowTheManifestWhenTheFoldersMove)
{
    const std::string dir = MakeProgram("opt/vz");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    const Layout before = layout_;
    {
        ScopedEnv movedConfig("XDG_CONFIG_HOME", root_.Path() + "/home/config2");
        ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
        for (const bool folder : {false, true}) {
            EXPECT_FALSE(Exists(before.Caja(folder)));
            EXPECT_TRUE(Exists(root_.Path() + "/home/config2/caja/scripts/Brask " + (folder ? "Folder" : "File")));
        }
        EXPECT_FALSE(Exists(before.Uca()));
        EXPECT_EQ(OurUcaActions(ReadUca(Read(root_.Path() + "/home/config2/Thunar/uca.xml"))).size(), 2u);
    }
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(root_.Path() + "/home/config2/caja/scripts/Brask File"));
    EXPECT_FALSE(Exists(root_.Path() + "/home/config2/Thunar/uca.xml"));
    EXPECT_FALSE(Exists(before.Dolphin(false)));
}

struct UcaCase {
    const char* label;
    std::string original;
};

void PrintTo(const UcaCase& c, std::ostream* out) { *out << c.label; }

class UserThunarActions : public FileManagerVerbs, public ::testing::WithParamInterface<UcaCase> {};

TEST_P(UserThunarActions, StayByteForByteThroughInstallAndRemove)
{
    const std::string& original = GetParam().original;
    root_.WriteFile("home/config/Thunar/uca.xml", original);
    const std::vector<UcaAction> userActions = ReadUca(original);
    ASSERT_FALSE(userActions.empty());
    const std::string dir = MakeProgram("opt/vz");

    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    const std::vector<UcaAction> installed = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(installed.size(), userActions.size() + 2);
    for (std::size_t i = 0; i < userActions.size(); ++i) {
        EXPECT_EQ(installed[i].name, userActions[i].name);
        EXPECT_EQ(installed[i].command, userActions[i].command);
        EXPECT_EQ(installed[i].types, userActions[i].types);
    }
    EXPECT_EQ(OurUcaActions(installed).size(), 2u);

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_EQ(Read(layout_.Uca()), original);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UserThunarActions,
    ::testing::Values(
        // As Thunar saves it: one line, attributes of the declaration swapped.
        UcaCase{"ThunarSaved",
                "<?xml encoding=\"UTF-8\" version=\"1.0\"?>\n<actions><action><icon>utilities-terminal</icon>"
                "<name>Open Terminal Here</name><unique-id>1395612389283071-1</unique-id>"
                "<command>exo-open --working-directory %f --launch TerminalEmulator</command>"
                "<description>Example for a custom action</description><patterns>*</patterns>"
                "<startup-notify/><directories/></action></actions>\n"},
        // Written by hand: a document type, comments, entities, other languages.
        UcaCase{"HandWritten",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE actions [\n  <!ELEMENT actions (action)+>\n]>\n"
                "<!-- my actions \xe2\x9c\x93 -->\n"
                "<actions>\n"
                "  <action>\n    <name>Grep &amp; count</name>\n    <name xml:lang=\"de\">Z\xc3\xa4hlen</name>\n"
                "    <unique-id>mine-1</unique-id>\n    <command>grep -c x %F &gt; /tmp/out</command>\n"
                "    <patterns>*.txt;*.md</patterns>\n    <text-files/>\n  </action>\n"
                "  <action><name>\xf0\x9f\x98\x80 Smile</name><command><![CDATA[echo <%f>]]></command>"
                "<patterns>*</patterns><directories/></action>\n"
                "</actions>\n"}),
    [](const ::testing::TestParamInfo<UcaCase>& info) { return info.param.label; });

TEST_F(FileManagerVerbs, StaleThunarActionsOfOursAreReplacedNotDoubled)
{
    // Our actions are there but the manifest that recorded them is gone.
    root_.WriteFile("home/config/Thunar/uca.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n"
                    "<action><name>Mine</name><command>true</command></action>\n"
                    "<action><name>Brask File</name><unique-id>vevizarivoz-brask-file</unique-id>"
                    "<command>'/old/VeviZarivoz' %f</command></action>\n"
                    "</actions>\n");
    ASSERT_EQ(InstallFileManagerVerbs(MakeProgram("opt/vz")), Strings{});
    const std::vector<UcaAction> actions = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].name, "Mine");
    EXPECT_EQ(OurUcaActions(actions).size(), 2u);
    EXPECT_EQ(actions[1].command.find("/old/"), std::string::npos);
}

TEST_F(FileManagerVerbs, NewUcaFileStartsFromTheSystemOneAndGoesAgain)
{
    const std::string system =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><icon>utilities-terminal</icon>"
        "<name>Open Terminal Here</name><command>exo-open --working-directory %f</command>"
        "<patterns>*</patterns><directories/></action>\n</actions>\n";
    root_.WriteFile("etc-xdg/Thunar/uca.xml", system);
    ASSERT_EQ(InstallFileManagerVerbs(MakeProgram("opt/vz")), Strings{});

    const std::vector<UcaAction> actions = ReadUca(Read(layout_.Uca()));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].name, "Open Terminal Here");
    EXPECT_EQ(Read(root_ / "etc-xdg/Thunar/uca.xml"), system);

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_FALSE(Exists(layout_.Uca()));
}

struct BlockedCase {
    const char* label;
    std::string blockedFolder;  // made a plain file, relative to the home folder
    Strings (*expectedMessages)(const Layout&);
    Strings (*unwritten)(const Layout&);
};

void PrintTo(const BlockedCase& c, std::ostream* out) { *out << c.label; }

class BlockedFolder : public FileManagerVerbs, public ::testing::WithParamInterface<BlockedCase> {};

// A file manager whose folder cannot be written gets a message naming each of
// its files; the other file managers still get their entries.
TEST_P(BlockedFolder, IsReportedByFileWhileTheOthersAreWritten)
{
    const BlockedCase& param = GetParam();
    const std::string blocker = root_.WriteFile("home/" + param.blockedFolder, "not a folder");
    const std::string dir = MakeProgram("opt/vz");

    EXPECT_EQ(InstallFileManagerVerbs(dir), param.expectedMessages(layout_));
    const Strings unwritten = param.unwritten(layout_);
    for (const std::string& file : layout_.EntryFiles()) {
        const bool blocked = std::find(unwritten.begin(), unwritten.end(), file) != unwritten.end();
        EXPECT_EQ(Exists(file), !blocked) << file;
    }
    const bool thunarBlocked = std::find(unwritten.begin(), unwritten.end(), layout_.Uca()) != unwritten.end();
    if (!thunarBlocked) {
        EXPECT_EQ(OurUcaActions(ReadUca(Read(layout_.Uca()))).size(), 2u);
    }

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
    EXPECT_EQ(Read(blocker), "not a folder");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BlockedFolder,
    ::testing::Values(
        BlockedCase{"Nemo", "data/nemo/actions",
                    [](const Layout& l) {
                        return Strings{"Could not write the context-menu entry \"" + l.Nemo(false) + "\": Not a directory",
                                       "Could not write the context-menu entry \"" + l.Nemo(true) + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Nemo(false), l.Nemo(true)}; }},
        BlockedCase{"Dolphin", "data/kio",
                    [](const Layout& l) {
                        return Strings{
                            "Could not write the context-menu entry \"" + l.Dolphin(false) + "\": Not a directory",
                            "Could not write the context-menu entry \"" + l.Dolphin(true) + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Dolphin(false), l.Dolphin(true)}; }},
        BlockedCase{"Caja", "config/caja/scripts",
                    [](const Layout& l) {
                        return Strings{"Could not write the context-menu entry \"" + l.Caja(false) + "\": Not a directory",
                                       "Could not write the context-menu entry \"" + l.Caja(true) + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Caja(false), l.Caja(true)}; }},
        BlockedCase{"Thunar", "config/Thunar",
                    [](const Layout& l) {
                        return Strings{"Could not add the context-menu entries to \"" + l.Uca() + "\": Not a directory"};
                    },
                    [](const Layout& l) { return Strings{l.Uca()}; }}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return info.param.label; });

TEST_F(FileManagerVerbs, AUserFileUnderOurNameIsNeverOverwrittenOrRemoved)
{
    const std::string own = "#!/bin/sh\necho my own script\n";
    root_.WriteFile("home/data/nautilus/scripts/Brask File", own);
    const std::string dir = MakeProgram("opt/vz");

    EXPECT_EQ(InstallFileManagerVerbs(dir),
              Strings{"The context-menu entry \"" + layout_.Nautilus(false) +
                      "\" was not written: a file that this program did not make is already there."});
    EXPECT_EQ(Read(layout_.Nautilus(false)), own);
    EXPECT_TRUE(Exists(layout_.Nautilus(true)));

    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_EQ(Read(layout_.Nautilus(false)), own);
    EXPECT_FALSE(Exists(layout_.Nautilus(true)));
}

TEST_F(FileManagerVerbs, AnEntryTheUserChangedIsLeftInPlaceOnRemove)
{
    ASSERT_EQ(InstallFileManagerVerbs(MakeProgram("opt/vz")), Strings{});
    const std::string changed = Read(layout_.Caja(true)) + "# my change\n";
    root_.WriteFile("home/config/caja/scripts/Brask Folder", changed);

    EXPECT_EQ(RemoveFileManagerVerbs(),
              Strings{"The context-menu entry \"" + layout_.Caja(true) +
                      "\" was changed after it was installed, so it was left in place."});
    EXPECT_EQ(Read(layout_.Caja(true)), changed);
    EXPECT_FALSE(Exists(layout_.Caja(false)));
    EXPECT_FALSE(Exists(layout_.Manifest()));
}

TEST_F(FileManagerVerbs, AnEntryWhoseRecordWasLostIsStillReplaced)
{
    const std::string dir = MakeProgram("opt/vz");
    ASSERT_EQ(InstallFileManagerVerbs(dir), Strings{});
    ASSERT_EQ(::unlink(layout_.Manifest().c_str()), 0);
    EXPECT_EQ(InstallFileManagerVerbs(dir), Strings{});
    EXPECT_EQ(OurUcaActions(ReadUca(Read(layout_.Uca()))).size(), 2u);
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_FALSE(Exists(file)) << file;
}

TEST_F(FileManagerVerbs, UnreadableUcaFileIsLeftAloneAndReported)
{
    const std::string broken = "<actions><action><name>half";
    root_.WriteFile("home/config/Thunar/uca.xml", broken);
    const Strings messages = InstallFileManagerVerbs(MakeProgram("opt/vz"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Could not add the context-menu entries to \"" + layout_.Uca() + "\": it is not well-formed XML", 0), 0u)
        << messages[0];
    EXPECT_EQ(Read(layout_.Uca()), broken);
    for (const std::string& file : layout_.EntryFiles())
        EXPECT_TRUE(Exists(file)) << file;
    EXPECT_EQ(RemoveFileManagerVerbs(), Strings{});
    EXPECT_EQ(Read(layout_.Uca()), broken);
}

TEST_F(FileManagerVerbs, ARelativeInstallFolderWritesNothing)
{
    EXPECT_EQ(InstallFileManagerVerbs("bin/"),
              Strings{"The context-menu entries were not written: the program folder \"bin/\" is not an absolute path."});
    EXPECT_FALSE(Exists(layout_.data));
    EXPECT_FALSE(Exists(layout_.config));
}

} // namespace
} // namespace vz::test
