// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include "platform/Errors.h"

#include <cstddef>
#include <limits>

namespace vz {

namespace {

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw Exception(FormatMessage("'%s' is not a valid integer value", text));
}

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
        if (magnitude > limit)
            NotAnInteger(text);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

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

} // namespace vz
