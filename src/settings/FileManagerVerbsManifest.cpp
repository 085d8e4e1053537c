// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileManagerVerbsManifest.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Translate.h"
#include "platform/Paths.h"
#include "settings/FileManagerVerbsFiles.h"

namespace vz::verbs {

namespace {

// ParseManifest skips this line: its first field "#" is neither "file" nor "thunar", and its rest
// does not start with '/'.
const char* const kManifestHeader = "# Vevi Zarivoz: context-menu entries installed for this user";

// Paths are bytes and may hold anything but NUL; the manifest is line based.
std::string EscapeField(const std::string& text)
{
    // Backslashes are doubled, so an escaped newline "\n" cannot be confused with a path that
    // really holds a backslash followed by 'n'. For example, a path "/a" + newline + "b" becomes
    // the one line "/a\nb".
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
        // A backslash takes the next character literally, except that 'n' becomes a newline. A
        // lone backslash at the very end is kept as it is.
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
        // A thunar line has three blank-separated fields before its path, and every other line has
        // two. The rfind test with position 0 is a prefix test.
        const int wanted = line.rfind("thunar ", 0) == 0 ? 4 : 3;
        for (int i = 0; i < wanted - 1; ++i) {
            const std::size_t blank = line.find(' ', position);
            if (blank == std::string::npos)
                break;
            fields.push_back(line.substr(position, blank - position));
            position = blank + 1;
        }
        // Lines with too few blanks, or with nothing after the last blank, are skipped.
        if (static_cast<int>(fields.size()) != wanted - 1 || position >= line.size())
            continue;
        const std::string path = UnescapeField(line.substr(position));
        // Only absolute paths are accepted, so a damaged line never names a relative file for
        // removal.
        if (path.empty() || path[0] != '/')
            continue;
        if (fields[0] == "file") {
            manifest.files.push_back({path, fields[1]});
        } else if (fields[0] == "thunar") {
            RecordedThunar thunar;
            thunar.path = path;
            thunar.created = fields[1] == "1";
            thunar.seedSha = fields[2] == "-" ? "" : fields[2];
            // If several thunar lines exist, the last one wins.
            manifest.thunar = thunar;
        }
    }
    return manifest;
}

std::string FormatManifest(const Manifest& manifest)
{
    // FormatManifest writes what ParseManifest reads. An empty seedSha is written as "-" so the
    // thunar line keeps its field count.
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

} // namespace

// A missing manifest is silently empty. Any other read failure adds a message and also yields an
// empty manifest.
Manifest LoadManifest(std::vector<std::string>& messages)
{
    const std::string path = ManifestPath();
    int error = 0;
    const std::optional<std::string> text = ReadWholeFile(path, &error);
    if (!text) {
        if (error != ENOENT)
            messages.push_back(Format(_("Could not read the record of the context-menu entries \"%1\": %2"),
                                      {path, SystemErrorText(error)}));
        return {};
    }
    return ParseManifest(*text);
}

void StoreManifest(const Manifest& manifest, std::vector<std::string>& messages)
{
    const std::string path = ManifestPath();
    // An empty manifest is deleted rather than written, so an uninstall leaves no record behind.
    if (manifest.files.empty() && !manifest.thunar) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            messages.push_back(Format(_("Could not remove the record of the context-menu entries \"%1\": %2"),
                                      {path, SystemErrorText(errno)}));
        // Our own folder goes too once nothing of ours is left in it.
        ::rmdir(FolderOf(path).c_str());
        return;
    }
    // Written 0600, readable only by the user.
    if (const int error = WriteAtomically(path, FormatManifest(manifest), 0600); error != 0)
        messages.push_back(Format(_("Could not record the context-menu entries in \"%1\": %2"),
                                  {path, SystemErrorText(error)}));
}

const RecordedFile* FindRecord(const Manifest& manifest, const std::string& path)
{
    // Linear search returning the first match. The pointer points into manifest.files and stays
    // valid only while that vector is unchanged.
    for (const RecordedFile& file : manifest.files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

} // namespace vz::verbs
