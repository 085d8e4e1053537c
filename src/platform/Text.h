// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

} // namespace vz
