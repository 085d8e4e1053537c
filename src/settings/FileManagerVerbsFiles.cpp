// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileManagerVerbsFiles.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <cstdlib>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace vz::verbs {

// Takes the variable's value only when it is set and absolute; otherwise it joins the home folder
// with underHome. For example, with XDG_DATA_HOME unset and a home of "/home/a/", the result is
// "/home/a/.local/share". Trailing slashes are stripped, so callers can append "/name" without
// doubling the slash.
std::string XdgDir(const char* variable, const char* underHome)
{
    // A relative value such as "data" or an empty one falls through to the home default.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return WithoutTrailingSlashes(value);
    // Without any home folder the entries would go under "/", where a user
    // cannot write: installing them then fails with that reason.
    const std::string home = HomeFolder();
    return WithoutTrailingSlashes(home.empty() ? "/" : home) + "/" + underHome;
}

std::vector<std::string> XdgConfigDirs()
{
    // The standard default, used when XDG_CONFIG_DIRS is unset or empty.
    std::string list = "/etc/xdg";
    if (const char* value = std::getenv("XDG_CONFIG_DIRS"); value && *value)
        list = value;
    std::vector<std::string> dirs;
    std::string::size_type start = 0;
    // The "<=" lets the field after the last ':' be read. For example, "/a::b:/c" keeps "/a" and
    // "/c". The empty field and the relative "b" are dropped. The loop ends once start passes the
    // end by one.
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

std::string ManifestPath()
{
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/VeviZarivoz/verbs-manifest";
}

std::string LauncherPath()
{
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/VeviZarivoz/brask-launcher";
}

// The result is the 64 hexadecimal characters of the digest, with no blanks, so it fits as one
// blank-separated field of a manifest line.
std::string Sha256(const std::string& content)
{
    return QCryptographicHash::hash(QByteArrayView(content.data(), static_cast<qsizetype>(content.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

int WriteAtomically(const std::string& path, const std::string& content, mode_t mode, bool throughLink)
{
    AtomicWriteOptions options;
    options.mode = mode;
    options.createFolders = true;
    options.throughLink = throughLink;
    // Only the errno field of the result is passed on; 0 means the file was replaced.
    return WriteFileAtomically(path, content, options).error;
}

} // namespace vz::verbs
