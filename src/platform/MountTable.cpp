// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MountTable.h"

#include <cerrno>
#include <cstdlib>

#include "platform/WholeFiles.h"

namespace vz {

namespace {

// Splits at each single blank, so two blanks in a row give an empty field between them ("a  b"
// gives "a", "", "b"), while a blank at the very end adds no field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t blank = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    return fields;
}

// Only a nonempty run of decimal digits counts, so a sign, blank or "-" is refused; a run too long
// for 64 bits comes back from strtoull as its largest value.
bool Number(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Each newline-ended piece is parsed, the last one too when it has no newline; lines that do not
// parse are dropped without a failure, and keep decides which of the rest are returned.
template <typename Keep>
Result<std::vector<Mount>> ReadWhere(const std::string& table, Keep keep)
{
    int error = 0;
    const std::optional<std::string> bytes = ReadWholeFile(table, &error);
    if (!bytes)
        return Failure{error, "cannot read " + table};
    std::vector<Mount> mounts;
    std::size_t start = 0;
    while (start < bytes->size()) {
        std::size_t end = bytes->find('\n', start);
        if (end == std::string::npos)
            end = bytes->size();
        if (std::optional<Mount> mount = ParseMountLine(bytes->substr(start, end - start)); mount && keep(*mount))
            mounts.push_back(std::move(*mount));
        start = end + 1;
    }
    return mounts;
}

} // namespace

std::string UnescapedMountField(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The escape needs three characters after the backslash, all octal digits; anything else,
        // such as a backslash near the end of a field, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

std::optional<Mount> ParseMountLine(const std::string& line)
{
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::vector<std::string> fields = Fields(line);
    // Fields 0 to 5 are fixed, then come optional tags up to the lone "-". In "36 35 98:0 /a /b rw
    // master:1 - ext3 /dev/root rw" the dash is field 7, so type is ext3, source is /dev/root and
    // the super options are rw.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    Mount mount;
    // A line without the "-" leaves dash at the field count and is refused, as is one with fewer
    // than two fields after the dash.
    if (dash + 2 >= fields.size() || !Number(fields[0], mount.id) || !Number(fields[1], mount.parentId))
        return std::nullopt;
    mount.root = UnescapedMountField(fields[3]);
    mount.point = UnescapedMountField(fields[4]);
    mount.options = fields[5];
    mount.type = UnescapedMountField(fields[dash + 1]);
    mount.source = UnescapedMountField(fields[dash + 2]);
    if (dash + 3 < fields.size())
        mount.superOptions = fields[dash + 3];
    return mount;
}

Result<std::vector<Mount>> ReadMountTable(const std::string& table)
{
    return ReadWhere(table, [](const Mount&) { return true; });
}

Result<Mount> MountWithId(std::uint64_t id, const std::string& table)
{
    // Reads the whole table and returns the first match.
    Result<std::vector<Mount>> found = ReadWhere(table, [id](const Mount& mount) { return mount.id == id; });
    if (!found)
        return found.Error();
    if (found->empty())
        return Failure{ENOENT, "no mount " + std::to_string(id) + " in " + table};
    return std::move(found).Value().front();
}

} // namespace vz
