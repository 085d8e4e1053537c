// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownText.h"

#include "platform/Text.h"

#include <cstddef>

namespace vz::cli {

namespace {

// The length of the printable character that starts at text[at], or 0 when
// the byte there must be escaped: a control character, or a byte that does
// not begin a valid UTF-8 sequence (a terminal in an 8-bit mode may read
// bytes 0x80-0x9F as control characters).
std::size_t PrintableLength(const std::string& text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20 || lead == 0x7F)
        return 0;
    const std::size_t length = Utf8SequenceLength(text, at);
    // U+0080 to U+009F, the C1 control characters.
    if (lead == 0xC2 && length == 2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F)
        return 0;
    return length;
}

std::string Escape(unsigned char c)
{
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: break;
    }
    const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7))};
    return std::string(digits, sizeof digits);
}

bool AllPrintable(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = PrintableLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace

std::string ShownName(const std::string& name)
{
    if (AllPrintable(name))
        return name;
    // Printable runs inside '...', escaped bytes inside $'...', side by side.
    std::string shown = "'";
    bool escaping = false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = PrintableLength(name, at);
        if (length == 0) {
            if (!escaping)
                shown += "'$'";
            escaping = true;
            shown += Escape(static_cast<unsigned char>(name[at++]));
            continue;
        }
        if (escaping)
            shown += "''";
        escaping = false;
        if (name[at] == '\'')
            shown += "'\\''";
        else
            shown.append(name, at, length);
        at += length;
    }
    return shown + "'";
}

std::string ShownText(const std::string& text)
{
    if (AllPrintable(text))
        return text;
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = PrintableLength(text, at);
        if (length == 0) {
            shown += Escape(static_cast<unsigned char>(text[at++]));
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

} // namespace vz::cli
