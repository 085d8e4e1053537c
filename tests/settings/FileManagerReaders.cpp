// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileManagerReaders.h"

#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vz::test {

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
int RunIn(const Strings& argv, const std::string& folder, const std::string& errorFile)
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

} // namespace vz::test
