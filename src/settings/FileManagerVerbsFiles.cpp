#include "settings/FileManagerVerbsFiles.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/Files.h"

namespace vz::verbs {

namespace {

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

} // namespace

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

std::string ManifestPath()
{
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/VeviZarivoz/verbs-manifest";
}

std::string LauncherPath()
{
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/VeviZarivoz/brask-launcher";
}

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

int WriteAtomically(const std::string& path, const std::string& content, mode_t mode, bool throughLink)
{
    AtomicWriteOptions options;
    options.mode = mode;
    options.createFolders = true;
    options.throughLink = throughLink;
    return WriteFileAtomically(path, content, options).error;
}

} // namespace vz::verbs
