// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include "platform/Errors.h"
#include "platform/Translate.h"

#include <cstddef>
#include <limits>

namespace vz {

namespace {

// Every rejection by StrToInt ends here, as an exception carrying the whole input text.
[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw Exception(FormatMessage(_("'%s' is not a valid integer value"), text));
}

// Letters are accepted in either case, but a digit worth at least the base is rejected. So 'a'
// gives -1 in base 10 and 10 in base 16.
int DigitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::string IntToStr(std::int64_t value)
{
    return std::to_string(value);
}

// The accepted form is an optional sign, then an optional '$' for hex, then one or more digits,
// with no blanks. For example, "-$80000000" has magnitude 2147483648, which equals the negative
// limit and returns INT32_MIN, while "$80000000" exceeds INT32_MAX and throws.
std::int32_t StrToInt(const std::string& text)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    }
    if (at == text.size())
        NotAnInteger(text);

    // The magnitude may reach one past INT32_MAX for the most negative value.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0)
            NotAnInteger(text);
        magnitude = magnitude * base + digit;
        // The magnitude is checked after each digit, so it never exceeds limit*16+15, which fits
        // well within int64.
        if (magnitude > limit)
            NotAnInteger(text);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Any byte up to the space counts as blank, control characters included. Bytes of 0x80 and above
// are compared unsigned and so are kept.
std::string Trim(const std::string& text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The caller must pass at below the size, since the lead byte is read unchecked. An invalid
// sequence returns 0. For example, E0 80 80 is rejected as overlong because its second byte is
// below A0, and ED A0 80 is rejected as a surrogate because its second byte is above 9F.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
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
    // The length is checked first, so a sequence cut off at the end returns 0 before any byte past
    // the text is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

// An empty text counts as valid.
bool IsUtf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace vz
