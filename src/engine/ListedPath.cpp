#include "ListedPath.h"

#include "platform/Paths.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vz {

namespace {

// The root is never shredded as a folder, whichever way it is spelled ("/",
// "//", "/.", "/tmp/..") or reached through a link.
bool NamesRoot(const std::string& path)
{
    if (path.empty())
        return false;
    if (path.front() == '/') {
        std::vector<std::string_view> parts;
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        if (parts.empty())
            return true;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr && std::string_view(resolved) == "/")
        return true;
    return false;
}

// "x/." and "x/.." name a folder other than the one they spell: "link/." is
// the folder behind a link, which is never entered, and "x/.." is the folder
// above x, maybe somewhere else altogether when x is a link. Such a path is
// refused whole, as rm refuses it, instead of guessing what was meant.
bool EndsInDotName(const std::string& trimmed)
{
    const std::string_view last = std::string_view(trimmed).substr(trimmed.rfind('/') + 1);
    return last == "." || last == "..";
}

} // namespace

std::pair<std::string, std::string> SplitOffLastName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool IsRefusedFolderPath(const std::string& path)
{
    return path.empty() || NamesRoot(path) || EndsInDotName(WithoutTrailingSlashes(path));
}

} // namespace vz
