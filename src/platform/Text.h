// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vz {

// Decimal text of a number, without leading zeros.
std::string IntToStr(std::int64_t value);

// The integer value of a number text: an optional sign, then decimal digits,
// or "$" followed by hexadecimal digits. Any other text, and a value outside
// the signed 32-bit range, raises vz::Exception
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// The text without its leading and trailing characters up to and including
// the blank (control characters count as blanks, as in the classic Trim).
std::string Trim(const std::string& text);

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to
// 4), or 0 when the bytes there are none: a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF or a sequence cut
// short. File names are bytes and need not be UTF-8.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);
// Whether text is well-formed UTF-8 from end to end.
bool IsUtf8(const std::string& text);

} // namespace vz
