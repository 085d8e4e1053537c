// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/JsonText.h"

#include "platform/Text.h"

#include <cstdio>
#include <ctime>

namespace vz {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        // JSON allows raw non-ASCII text, so a well-formed multi-byte sequence is copied
        // unescaped.
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++at;
    }
    return out + "\"";
}

std::string JsonHex(const std::string& text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // High nibble first, so the byte 0x2f gives "2f".
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out + "\"";
}

std::string JsonTime(std::int64_t millisecondsSinceEpoch)
{
    std::int64_t seconds = millisecondsSinceEpoch / 1000;
    std::int64_t millis = millisecondsSinceEpoch % 1000;
    // Division truncates toward zero, so -1 ms gives seconds 0 and millis -1; borrowing a second
    // makes it -1 s and 999 ms, written 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace vz
