// SPDX-License-Identifier: GPL-3.0-or-later
#include "wipelist/DefaultListFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Translate.h"
#include "platform/Paths.h"

namespace vz {

std::string UserDefaultListFile()
{
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    if (data.empty())
        return {};
    return data + "/VeviZarivoz/" + kDefaultListFileName;
}

namespace {

// The folder exists and this user may not make files in it.
bool ClosedToWriting(const std::string& folder)
{
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0)
        return false;
    return errno == EACCES || errno == EROFS || errno == EPERM;
}

} // namespace

std::string DefaultListFileToSave(const std::string& installDir)
{
    const std::string own = UserDefaultListFile();
    if (!own.empty() && (FileExists(own) || ClosedToWriting(installDir)))
        return own;
    return installDir + kDefaultListFileName;
}

std::string DefaultListFileToLoad(const std::string& installDir)
{
    const std::string own = UserDefaultListFile();
    if (!own.empty() && FileExists(own))
        return own;
    return installDir + kDefaultListFileName;
}

std::vector<std::string> SplitListFileLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    while (pos < size && bytes[pos] != '\0') {
        const std::size_t start = pos;
        while (pos < size && bytes[pos] != '\0' && bytes[pos] != '\r' && bytes[pos] != '\n')
            ++pos;
        lines.emplace_back(bytes, start, pos - start);
        if (pos < size && bytes[pos] == '\r')
            ++pos;
        if (pos < size && bytes[pos] == '\n')
            ++pos;
    }
    return lines;
}

std::string FormatListFile(const std::vector<std::string>& lines)
{
    std::string bytes;
    std::size_t total = 0;
    for (const std::string& line : lines)
        total += line.size() + 2;
    bytes.reserve(total);
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

bool FitsListFileLine(const std::string& path)
{
    return path.find_first_of("\r\n") == std::string::npos;
}

std::string LeftOutOfListFileNotice(const std::vector<std::string>& paths)
{
    // The names are shown with their line breaks spelled out: shown as they
    // are, one name would look like two in the box.
    std::string names;
    for (const std::string& path : paths) {
        for (const char c : path) {
            if (c == '\n')
                names += "\\n";
            else if (c == '\r')
                names += "\\r";
            else
                names += c;
        }
        names += '\n';
    }
    if (paths.size() == 1)
        return names + "\n" + _("This entry cannot be kept in the default list: its name holds a line break.");
    return names + "\n" + _("Each of these entries cannot be kept in the default list: its name holds a line break.");
}

void WriteListFileAtomically(const std::string& path, const std::string& bytes, bool makeFolders)
{
    // A list file that is a link (kept with the user's other files, say)
    // stays a link, and a user who narrowed the permissions of the list keeps
    // them. Messages still name the list file as the user knows it.
    AtomicWriteOptions options;
    options.keepExistingMode = true;
    options.throughLink = true;
    options.createFolders = makeFolders;
    const AtomicWriteResult result = WriteFileAtomically(path, bytes, options);
    switch (result.failedStep) {
    case AtomicWriteStep::None:
        return;
    case AtomicWriteStep::Write:
    case AtomicWriteStep::Flush:
    case AtomicWriteStep::Close:
        throw ExceptionWithReason(_("Stream write error"), SystemErrorText(result.error));
    case AtomicWriteStep::CreateFolders:
    case AtomicWriteStep::CreateTemporary:
    case AtomicWriteStep::SetMode:
    case AtomicWriteStep::Rename:
        break;
    }
    throw ExceptionWithReason(FormatMessage(_("Cannot create file %s"), path), SystemErrorText(result.error));
}

std::string ReadListFile(const std::string& path)
{
    // Only a regular file is read: a pipe or a device under the list's name
    // would hold the window waiting for data, or fill memory without end.
    std::optional<std::string> bytes = ReadWholeFile(path, nullptr, ReadableKinds::RegularOnly);
    if (!bytes)
        throw Exception(FormatMessage(_("Cannot open file %s"), path));
    return std::move(*bytes);
}

} // namespace vz
