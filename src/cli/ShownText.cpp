// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownText.h"

#include <cstddef>

namespace vz::cli {

namespace {

// The length of the printable character that starts at text[at], or 0 when
// the byte there must be escaped: a control character, or a byte that does
// not begin a valid UTF-8 sequence (a terminal in an 8-bit mode may read
// bytes 0x80-0x9F as control characters).
std::size_t PrintableLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x20 || lead == 0x7F)
        return 0;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;   // the range of the byte after the lead, which
    unsigned char high = 0xBF;  // excludes overlong forms and surrogates
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    // U+0080 to U+009F, the C1 control characters.
    if (lead == 0xC2 && byte(at + 1) <= 0x9F)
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
