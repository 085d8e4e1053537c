// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pieces of JSON the run report is made of. A file name is bytes and
// need not be UTF-8, while a JSON text must be: such a name is written with
// U+FFFD in place of each byte that is not part of a well-formed sequence,
// and its exact bytes go beside it in hexadecimal (JsonHex), so that no line
// of the report is ever invalid and no name is ever lost.

#include <cstdint>
#include <string>

namespace vz {

// text as a quoted JSON string: '"', '\' and the control characters escaped
// (\n, \t, ... or \u00XX), every byte outside well-formed UTF-8 as \ufffd,
// the rest as it is.
std::string JsonString(const std::string& text);

// The bytes of text as a quoted string of lower-case hexadecimal digits,
// two to a byte: "2f746d70ff".
std::string JsonHex(const std::string& text);

// A moment as a quoted UTC date and time to the millisecond,
// "2026-12-17T14:40:05.123Z".
std::string JsonTime(std::int64_t millisecondsSinceEpoch);

} // namespace vz
