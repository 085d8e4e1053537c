#include "settings/FileManagerVerbs.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "settings/FileManagerVerbsThunar.h"

namespace vz {

namespace {

// Every file of ours carries this line, so that an entry whose record was lost
// (say, the program was killed between writing it and writing the manifest) is
// still recognised as ours and replaced, while a file the user made under the
// same name is never overwritten.
const char* const kMarker =
    "# Context-menu entry of Vevi Zarivoz; the program removes it again when "
    "its context-menu setting is cleared.";

const char* const kManifestHeader = "# Vevi Zarivoz: context-menu entries installed for this user";
const char* const kFileVerb = "Brask File";
const char* const kFolderVerb = "Brask Folder";
const char* const kThunarFileId = "vevizarivoz-brask-file";
const char* const kThunarFolderId = "vevizarivoz-brask-folder";

// ---------------------------------------------------------------- locations

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The XDG base directory rules: a relative or empty value is ignored.
std::string XdgDir(const char* variable, const char* underHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return WithoutTrailingSlashes(value);
    return WithoutTrailingSlashes(HomeDir()) + "/" + underHome;
}

std::vector<std::string> XdgConfigDirs()
{
    std::string list = "/etc/xdg";
    if (const char* value = std::getenv("XDG_CONFIG_DIRS"); value && *value)
        list = value;
    std::vector<std::string> dirs;
    std::string::size_type start = 0;
    while (start <= list.size()) {
        std::string::size_type end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/')
            dirs.push_back(WithoutTrailingSlashes(dir));
        start = end + 1;
    }
    return dirs;
}

std::string ParentOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ---------------------------------------------------------------- quoting

bool IsUtf8(const std::string& text)
{
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A POSIX sh word that stands for exactly `text`: single quotes keep every
// byte literally, and a single quote itself is closed, escaped and reopened.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

// Desktop entries (Dolphin) and Nemo actions are UTF-8 key files whose string
// values cannot hold control characters other than tab and line breaks (and
// those only escaped). The freedesktop rules also forbid '=' in the program's
// path. Neither can hold a '%' in the program's path: Nemo expands its tokens
// before any quoting is undone and has no reliable escape for it, and KIO
// looks for the program under the word as written, "%%" and all, while its
// older releases undo the "%%" that the freedesktop rules ask for; no
// spelling starts the program in both.
bool FitsDesktopExec(const std::string& program)
{
    if (!IsUtf8(program))
        return false;
    for (const char c : program) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
            return false;
        if (c == '=' || c == '%')
            return false;
    }
    return true;
}

// The key-file string escapes, which readers undo before anything else:
// backslash doubled, tab and line breaks as \t \n \r.
std::string KeyFileString(const std::string& value)
{
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// One argument of an Exec line: enclosed in double quotes with the double
// quote, backtick, dollar and backslash escaped by a backslash and a literal
// percent sign doubled; then the key-file string escapes.
std::string DesktopExecArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return KeyFileString(quoted);
}

// XML 1.0 text cannot hold most control characters, and a parser turns a
// carriage return into a line feed.
bool FitsXml(const std::string& text)
{
    if (!IsUtf8(text))
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t' && c != '\n';
    });
}

std::string XmlEscape(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Thunar replaces %f by the clicked path (quoted for sh) and %% by %, anywhere
// in the command, then runs it with sh -c; so every % of ours is doubled.
std::string ThunarWord(const std::string& text)
{
    std::string word;
    for (const char c : ShellQuote(text)) {
        word += c;
        if (c == '%')
            word += '%';
    }
    return word;
}

// Thunar starts commands in the clicked item's folder. The program finds its
// help and its default list in its current folder, so the command moves to
// the program's folder first, unless the launcher (which does so itself) runs.
// %f is an absolute path, so the move does not change what it names.
std::string ThunarCommand(const std::string& program, const std::string& workingFolder)
{
    if (workingFolder.empty())
        return ThunarWord(program) + " %f";
    return "cd -P " + ThunarWord(workingFolder) + " && exec " + ThunarWord(program) + " %f";
}

// ---------------------------------------------------------------- file contents

// workingFolder, when not empty, becomes the entry's Path: KIO starts the
// program there instead of in the clicked item's folder.
std::string DolphinServiceMenu(const char* verb, const char* mimeType, const char* action,
                               const std::string& program, const std::string& workingFolder)
{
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
           "Name=" + verb + "\n"
           "Exec=" + DesktopExecArgument(program) + " %f\n";
}

std::string NemoAction(const char* verb, const char* extensions, const std::string& program)
{
    return std::string(kMarker) + "\n"
           "[Nemo Action]\n"
           "Name=" + verb + "\n"
           "Exec=" + DesktopExecArgument(program) + " %F\n"
           "Selection=s\n"
           "Extensions=" + extensions + ";\n"
           // Nemo then encloses the clicked path in double quotes with its
           // quotes and backslashes escaped, so blanks do not split it.
           "Quote=double\n"
           "UriScheme=file\n";
}

// Nautilus and Caja hand scripts the selected items as arguments (names
// relative to the shown folder in some releases) and run them in the shown
// folder. The program takes one path, so it is started once for every item,
// the way a verb runs once per file, and in its own folder, where it finds its
// help and its default list; names are made absolute before that move.
//
// Both file managers run the script through a desktop-entry command line and
// so expand '%' codes in the names on the way ("report %f.txt" arrives as
// "report .txt", another file). They also list the selected paths exactly, one
// a line, in selectionVariable; when that list belongs to these arguments
// (one path for each, each path one that could have become its argument) the
// listed paths are taken instead. A list that does not fit (a name with a line
// break in it spans two lines; a list left over from elsewhere) recovers no
// exact name: nothing is started with a guessed one, and the program says so
// in a box of its own.
std::string ScriptEntry(const char* verb, const char* selectionVariable, const std::string& program,
                        const std::string& folder)
{
    const std::string variable = selectionVariable;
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

// The entries that cannot start the program in its folder themselves (Nemo
// has no way to name one; the others when the folder's path cannot be written
// in their files) start this script instead. Arguments keep their order; a
// relative one is made absolute while the caller's folder is still current.
std::string LauncherScript(const std::string& program, const std::string& folder)
{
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
    return std::string("<action>\n") +
           "\t<icon></icon>\n"
           "\t<name>" + verb + "</name>\n"
           "\t<unique-id>" + id + "</unique-id>\n"
           "\t<command>" + XmlEscape(command) + "</command>\n"
           "\t<description></description>\n"
           "\t<patterns>*</patterns>\n" +
           types +
           "</action>\n";
}

const char* const kThunarFileTypes =
    "\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n";
const char* const kThunarFolderTypes = "\t<directories/>\n";
const char* const kUcaSkeleton = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

// ---------------------------------------------------------------- file system

std::string Sha256(const std::string& content)
{
    return QCryptographicHash::hash(QByteArrayView(content.data(), static_cast<qsizetype>(content.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// Writes the whole file beside its final name, flushes it to the device and
// renames it over the old one, so a crash leaves either the old or the new
// file; missing folders are made 0700 as the XDG rules ask. Returns 0 or an
// errno. throughLink keeps a file the user links to from elsewhere linked.
int WriteAtomically(const std::string& path, const std::string& content, mode_t mode, bool throughLink = false)
{
    AtomicWriteOptions options;
    options.mode = mode;
    options.createFolders = true;
    options.throughLink = throughLink;
    return WriteFileAtomically(path, content, options).error;
}

// ---------------------------------------------------------------- manifest

struct RecordedFile {
    std::string path;
    std::string sha;  // of the content as written
};

struct RecordedThunar {
    std::string path;       // the uca.xml our actions were merged into
    bool created = false;   // the file did not exist before we added to it
    std::string seedSha;    // when created: its content without our actions
};

struct Manifest {
    std::vector<RecordedFile> files;
    std::optional<RecordedThunar> thunar;
};

std::string ManifestPath()
{
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/VeviZarivoz/verbs-manifest";
}

std::string LauncherPath()
{
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/VeviZarivoz/brask-launcher";
}

// Paths are bytes and may hold anything but NUL; the manifest is line based.
std::string EscapeField(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string UnescapeField(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            plain += text[i] == 'n' ? '\n' : text[i];
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// "file <sha256> <path>" and "thunar <0|1> <seed sha256 or -> <path>"; the
// path is the rest of the line. Lines not understood are passed over.
Manifest ParseManifest(const std::string& text)
{
    Manifest manifest;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        std::vector<std::string> fields;
        std::size_t position = 0;
        const int wanted = line.rfind("thunar ", 0) == 0 ? 4 : 3;
        for (int i = 0; i < wanted - 1; ++i) {
            const std::size_t blank = line.find(' ', position);
            if (blank == std::string::npos)
                break;
            fields.push_back(line.substr(position, blank - position));
            position = blank + 1;
        }
        if (static_cast<int>(fields.size()) != wanted - 1 || position >= line.size())
            continue;
        const std::string path = UnescapeField(line.substr(position));
        if (path.empty() || path[0] != '/')
            continue;
        if (fields[0] == "file") {
            manifest.files.push_back({path, fields[1]});
        } else if (fields[0] == "thunar") {
            RecordedThunar thunar;
            thunar.path = path;
            thunar.created = fields[1] == "1";
            thunar.seedSha = fields[2] == "-" ? "" : fields[2];
            manifest.thunar = thunar;
        }
    }
    return manifest;
}

std::string FormatManifest(const Manifest& manifest)
{
    std::string text = std::string(kManifestHeader) + "\n";
    for (const RecordedFile& file : manifest.files)
        text += "file " + file.sha + " " + EscapeField(file.path) + "\n";
    if (manifest.thunar) {
        const RecordedThunar& thunar = *manifest.thunar;
        text += std::string("thunar ") + (thunar.created ? "1 " : "0 ") +
                (thunar.seedSha.empty() ? "-" : thunar.seedSha) + " " + EscapeField(thunar.path) + "\n";
    }
    return text;
}

// Reads the manifest; a missing one is empty. A manifest that exists but
// cannot be read adds a message.
Manifest LoadManifest(std::vector<std::string>& messages)
{
    const std::string path = ManifestPath();
    int error = 0;
    const std::optional<std::string> text = ReadWholeFile(path, &error);
    if (!text) {
        if (error != ENOENT)
            messages.push_back("Could not read the record of the context-menu entries \"" + path +
                               "\": " + Reason(error));
        return {};
    }
    return ParseManifest(*text);
}

void StoreManifest(const Manifest& manifest, std::vector<std::string>& messages)
{
    const std::string path = ManifestPath();
    if (manifest.files.empty() && !manifest.thunar) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            messages.push_back("Could not remove the record of the context-menu entries \"" + path +
                               "\": " + Reason(errno));
        // Our own folder goes too once nothing of ours is left in it.
        ::rmdir(ParentOf(path).c_str());
        return;
    }
    if (const int error = WriteAtomically(path, FormatManifest(manifest), 0600); error != 0)
        messages.push_back("Could not record the context-menu entries in \"" + path + "\": " +
                           Reason(error));
}

// ---------------------------------------------------------------- our files

const RecordedFile* FindRecord(const Manifest& manifest, const std::string& path)
{
    for (const RecordedFile& file : manifest.files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

// Whether the file at path may be replaced: nothing there, or a regular file
// that we recorded or that carries our marker line.
bool MayReplace(const std::string& path, const Manifest& recorded)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return true;  // nothing to lose there; writing tells why it fails, if it does
    if (!S_ISREG(st.st_mode))
        return false;
    if (FindRecord(recorded, path))
        return true;
    int error = 0;
    const std::optional<std::string> content = ReadWholeFile(path, &error);
    return content && content->find(kMarker) != std::string::npos;
}

enum class RemoveOutcome { Removed, Changed, Failed };

// Deletes a recorded file only while its content is what we wrote; a file the
// user changed since is theirs now and stays.
RemoveOutcome RemoveRecordedFile(const RecordedFile& file, std::vector<std::string>& messages)
{
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return RemoveOutcome::Removed;
        messages.push_back("Could not remove the context-menu entry \"" + file.path + "\": " +
                           Reason(errno));
        return RemoveOutcome::Failed;
    }
    int error = 0;
    const std::optional<std::string> content =
        S_ISREG(st.st_mode) ? ReadWholeFile(file.path, &error) : std::nullopt;
    if (S_ISREG(st.st_mode) && !content) {
        messages.push_back("Could not remove the context-menu entry \"" + file.path + "\": " +
                           Reason(error));
        return RemoveOutcome::Failed;
    }
    if (!content || Sha256(*content) != file.sha) {
        messages.push_back("The context-menu entry \"" + file.path +
                           "\" was changed after it was installed, so it was left in place.");
        return RemoveOutcome::Changed;
    }
    if (::unlink(file.path.c_str()) != 0) {
        messages.push_back("Could not remove the context-menu entry \"" + file.path + "\": " +
                           Reason(errno));
        return RemoveOutcome::Failed;
    }
    return RemoveOutcome::Removed;
}

// ---------------------------------------------------------------- Thunar

mode_t ModeOf(const std::string& path, mode_t fallback)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return fallback;
}

const std::vector<std::string>& ThunarIds()
{
    static const std::vector<std::string> ids = {kThunarFileId, kThunarFolderId};
    return ids;
}

// Merges our two actions into uca.xml. Without a user file Thunar reads the
// system one, so a new user file starts from that one's content: the user's
// menu keeps its system actions. Returns the record for the manifest.
std::optional<RecordedThunar> InstallThunar(const std::string& path, const std::string& additions,
                                            const Manifest& recorded,
                                            std::vector<std::string>& messages)
{
    const std::string failure = "Could not add the context-menu entries to \"" + path + "\": ";
    RecordedThunar record;
    record.path = path;
    if (recorded.thunar && recorded.thunar->path == path) {
        record.created = recorded.thunar->created;
        record.seedSha = recorded.thunar->seedSha;
    }

    int error = 0;
    std::optional<std::string> base = ReadWholeFile(path, &error);
    if (!base) {
        if (error != ENOENT) {
            messages.push_back(failure + Reason(error));
            return std::nullopt;
        }
        base = kUcaSkeleton;
        for (const std::string& dir : XdgConfigDirs()) {
            int systemError = 0;
            const std::optional<std::string> system = ReadWholeFile(dir + "/Thunar/uca.xml", &systemError);
            if (system && verbs::EditUcaXml(*system, ThunarIds(), "").ok) {
                base = system;
                break;
            }
        }
        record.created = true;
        record.seedSha = Sha256(verbs::EditUcaXml(*base, ThunarIds(), "").text);
    } else if (base->find_first_not_of(" \t\r\n") == std::string::npos) {
        base = kUcaSkeleton;
    }

    const verbs::UcaEdit edit = verbs::EditUcaXml(*base, ThunarIds(), additions);
    if (!edit.ok) {
        messages.push_back(failure + edit.error + "; it was left unchanged.");
        return std::nullopt;
    }
    // The user's uca.xml may be a link to a file kept elsewhere (in a dotfiles
    // repository, say); that file is edited and the link stays.
    if (const int writeError = WriteAtomically(path, edit.text, ModeOf(path, 0644), /*throughLink=*/true);
        writeError != 0) {
        messages.push_back(failure + Reason(writeError));
        return std::nullopt;
    }
    return record;
}

// Takes our actions out again; a file we created goes when nothing but the
// content it started from is left. False when the file could not be edited.
bool RemoveThunar(const RecordedThunar& record, std::vector<std::string>& messages)
{
    const std::string failure = "Could not remove the context-menu entries from \"" + record.path + "\": ";
    int error = 0;
    const std::optional<std::string> current = ReadWholeFile(record.path, &error);
    if (!current) {
        if (error == ENOENT)
            return true;
        messages.push_back(failure + Reason(error));
        return false;
    }
    const verbs::UcaEdit edit = verbs::EditUcaXml(*current, ThunarIds(), "");
    if (!edit.ok) {
        messages.push_back(failure + edit.error + ".");
        return false;
    }
    if (record.created && Sha256(edit.text) == record.seedSha) {
        if (::unlink(record.path.c_str()) != 0 && errno != ENOENT) {
            messages.push_back(failure + Reason(errno));
            return false;
        }
        return true;
    }
    if (edit.text == *current)
        return true;
    if (const int writeError = WriteAtomically(record.path, edit.text, ModeOf(record.path, 0644), /*throughLink=*/true);
        writeError != 0) {
        messages.push_back(failure + Reason(writeError));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- install plan

struct PlannedFile {
    std::string path;
    std::string content;  // empty when the entry cannot be written (see problem)
    mode_t mode = 0644;
    bool needsLauncher = false;
    std::string problem;
};

} // namespace

std::vector<std::string> InstallFileManagerVerbs(const std::string& installDir)
{
    std::vector<std::string> messages;
    if (installDir.empty() || installDir[0] != '/') {
        messages.push_back("The context-menu entries were not written: the program folder \"" +
                           installDir + "\" is not an absolute path.");
        return messages;
    }

    const std::string program = installDir + "VeviZarivoz";
    const std::string dataHome = XdgDir("XDG_DATA_HOME", ".local/share");
    const std::string configHome = XdgDir("XDG_CONFIG_HOME", ".config");
    const std::string launcher = LauncherPath();
    const Manifest recorded = LoadManifest(messages);

    // Each entry starts the program itself, in the program's folder, where its
    // format can say both; otherwise our launcher, which moves there, where
    // the format can hold the launcher's path; otherwise it cannot be written.
    struct Start {
        std::optional<std::string> target;  // what the entry runs
        bool viaLauncher = false;
        std::string problem;                // when there is no target
    };
    const auto choose = [&](bool programFits, bool launcherFits) {
        Start start;
        start.viaLauncher = !programFits;
        if (programFits)
            start.target = program;
        else if (launcherFits)
            start.target = launcher;
        else
            start.problem = "the program's path \"" + program + "\" cannot be written in this file";
        return start;
    };
    // A Dolphin entry that can hold the program's path can hold its folder
    // as the entry's Path too.
    const Start dolphin = choose(FitsDesktopExec(program), FitsDesktopExec(launcher));
    const Start thunar = choose(FitsXml(program), FitsXml(launcher));
    // Nemo actions have no way to name the folder to start in.
    Start nemo = choose(false, FitsDesktopExec(launcher));
    if (!nemo.target)
        nemo.problem = "the launcher's path \"" + launcher + "\" cannot be written in this file";

    std::vector<PlannedFile> plan;
    const auto add = [&](std::string path, const Start& start, auto makeContent, mode_t mode) {
        PlannedFile file;
        file.path = std::move(path);
        file.mode = mode;
        file.needsLauncher = start.viaLauncher;
        if (start.target)
            file.content = makeContent(*start.target, start.viaLauncher ? std::string() : installDir);
        else
            file.problem = start.problem;
        plan.push_back(std::move(file));
    };
    const Start script{program, false, {}};
    const std::string dolphinDir = dataHome + "/kio/servicemenus/";
    const std::string nemoDir = dataHome + "/nemo/actions/";
    const std::string nautilusDir = dataHome + "/nautilus/scripts/";
    const std::string cajaDir = configHome + "/caja/scripts/";
    // Dolphin only offers service menus outside the system folders when they
    // are executable.
    add(dolphinDir + "vevizarivoz-brask-file.desktop", dolphin,
        [](const std::string& p, const std::string& f) {
            return DolphinServiceMenu(kFileVerb, "all/allfiles", "braskFile", p, f);
        }, 0755);
    add(dolphinDir + "vevizarivoz-brask-folder.desktop", dolphin,
        [](const std::string& p, const std::string& f) {
            return DolphinServiceMenu(kFolderVerb, "inode/directory", "braskFolder", p, f);
        }, 0755);
    add(nemoDir + "vevizarivoz-brask-file.nemo_action", nemo,
        [](const std::string& p, const std::string&) { return NemoAction(kFileVerb, "nodirs", p); }, 0644);
    add(nemoDir + "vevizarivoz-brask-folder.nemo_action", nemo,
        [](const std::string& p, const std::string&) { return NemoAction(kFolderVerb, "dir", p); }, 0644);
    struct ScriptFolder {
        std::string dir;
        const char* variable;  // where the file manager lists the selection
    };
    for (const ScriptFolder& folder : {ScriptFolder{nautilusDir, "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"},
                                       ScriptFolder{cajaDir, "CAJA_SCRIPT_SELECTED_FILE_PATHS"}}) {
        const std::string& dir = folder.dir;
        const char* variable = folder.variable;
        add(dir + kFileVerb, script,
            [variable](const std::string& p, const std::string& f) { return ScriptEntry(kFileVerb, variable, p, f); },
            0755);
        add(dir + kFolderVerb, script,
            [variable](const std::string& p, const std::string& f) { return ScriptEntry(kFolderVerb, variable, p, f); },
            0755);
    }

    Manifest written;

    // The launcher first: the entries that start it are only written once it is there.
    const bool launcherNeeded = (dolphin.viaLauncher && dolphin.target) || (nemo.viaLauncher && nemo.target) ||
                                (thunar.viaLauncher && thunar.target);
    bool launcherReady = false;
    std::vector<std::string> failedTargets;
    if (launcherNeeded) {
        const std::string content = LauncherScript(program, installDir);
        if (!MayReplace(launcher, recorded)) {
            messages.push_back("The context-menu entry \"" + launcher +
                               "\" was not written: a file that this program did not make is already there.");
        } else if (const int error = WriteAtomically(launcher, content, 0755); error != 0) {
            messages.push_back("Could not write the context-menu entry \"" + launcher + "\": " + Reason(error));
        } else {
            written.files.push_back({launcher, Sha256(content)});
            launcherReady = true;
        }
        if (!launcherReady)
            failedTargets.push_back(launcher);
    }

    for (const PlannedFile& file : plan) {
        std::string problem = file.problem;
        if (problem.empty() && file.needsLauncher && !launcherReady)
            problem = "it needs the launcher \"" + launcher + "\", which could not be written";
        if (problem.empty() && !MayReplace(file.path, recorded))
            problem = "a file that this program did not make is already there";
        if (!problem.empty()) {
            messages.push_back("The context-menu entry \"" + file.path + "\" was not written: " + problem + ".");
            failedTargets.push_back(file.path);
            continue;
        }
        if (const int error = WriteAtomically(file.path, file.content, file.mode); error != 0) {
            messages.push_back("Could not write the context-menu entry \"" + file.path + "\": " + Reason(error));
            failedTargets.push_back(file.path);
            continue;
        }
        written.files.push_back({file.path, Sha256(file.content)});
    }

    const std::string ucaPath = configHome + "/Thunar/uca.xml";
    if (thunar.target && (!thunar.viaLauncher || launcherReady)) {
        const std::string command = ThunarCommand(*thunar.target, thunar.viaLauncher ? std::string() : installDir);
        const std::string additions = ThunarAction(kFileVerb, kThunarFileId, command, kThunarFileTypes) +
                                      ThunarAction(kFolderVerb, kThunarFolderId, command, kThunarFolderTypes);
        written.thunar = InstallThunar(ucaPath, additions, recorded, messages);
    } else {
        messages.push_back("The context-menu entries were not added to \"" + ucaPath + "\": " +
                           (thunar.target ? "they need the launcher \"" + launcher + "\", which could not be written."
                                          : "the program's path \"" + program + "\" cannot be written in this file."));
    }
    if (!written.thunar && recorded.thunar && recorded.thunar->path == ucaPath)
        written.thunar = recorded.thunar;  // what an earlier install added may still be there

    // Entries of an earlier install that this one did not replace (the folders
    // moved, or the launcher is no longer needed) go, so nothing is left twice.
    for (const RecordedFile& old : recorded.files) {
        if (FindRecord(written, old.path))
            continue;
        // An entry that could not be replaced this time is still the old one.
        const bool failedHere = std::find(failedTargets.begin(), failedTargets.end(), old.path) != failedTargets.end();
        if (failedHere || RemoveRecordedFile(old, messages) == RemoveOutcome::Failed)
            written.files.push_back(old);
    }
    if (recorded.thunar && recorded.thunar->path != ucaPath) {
        if (!RemoveThunar(*recorded.thunar, messages)) {
            if (!written.thunar)
                written.thunar = recorded.thunar;
            else
                messages.push_back("The context-menu entries in \"" + recorded.thunar->path +
                                   "\" are no longer recorded; remove them in Thunar if they are still shown.");
        }
    }

    StoreManifest(written, messages);
    return messages;
}

std::vector<std::string> RemoveFileManagerVerbs()
{
    std::vector<std::string> messages;
    const Manifest recorded = LoadManifest(messages);
    if (!messages.empty())
        return messages;

    Manifest left;
    for (const RecordedFile& file : recorded.files) {
        if (RemoveRecordedFile(file, messages) == RemoveOutcome::Failed)
            left.files.push_back(file);
    }
    if (recorded.thunar && !RemoveThunar(*recorded.thunar, messages))
        left.thunar = recorded.thunar;
    StoreManifest(left, messages);
    return messages;
}

} // namespace vz
