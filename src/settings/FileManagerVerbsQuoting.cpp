// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileManagerVerbsQuoting.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace vz::verbs {

namespace {

bool IsUtf8(const std::string& text)
{
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    // Invalid UTF-8 sequences decode to replacement characters, so re-encoding them gives
    // different bytes and the comparison fails.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

std::string ShellQuote(const std::string& text)
{
    // For example, "it's" becomes 'it'\''s', and an empty text becomes ''.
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

bool FitsDesktopExec(const std::string& program)
{
    if (!IsUtf8(program))
        return false;
    for (const char c : program) {
        const auto byte = static_cast<unsigned char>(c);
        // Rejects C0 control characters other than tab, LF and CR, and also rejects DEL. The three
        // allowed ones are written escaped by KeyFileString.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
            return false;
        if (c == '=' || c == '%')
            return false;
    }
    return true;
}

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

// Exec quoting comes first and key-file escaping last, because readers undo the key-file escapes
// first. For example, a"b% becomes "a\"b%%" and then "a\\"b%%".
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

bool FitsXml(const std::string& text)
{
    if (!IsUtf8(text))
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab and LF are allowed. CR is rejected because a parser would turn it into LF. DEL and
        // bytes of 0x80 and above pass.
        return byte < 0x20 && c != '\t' && c != '\n';
    });
}

std::string XmlEscape(const std::string& text)
{
    std::string escaped;
    // Quotes are left alone: the results go only into element text, never into attributes.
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

} // namespace vz::verbs
