// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the reader and the writer of the settings store's text share: the
// first line, the carrier of undecodable name bytes, and the character tests.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vz::registry_text {

inline constexpr const char* kHeader = "WINE REGISTRY Version 2";

// Invalid UTF-8 bytes of a name travel as lone low surrogates, the way other
// programs carry undecodable bytes through UTF-16 text.
inline constexpr std::uint32_t kByteCarrier = 0xDC00;

// The value of a hex digit, or -1 when c is none.
int HexDigit(char c);

bool IsOctalDigit(char c);

// Length of the valid UTF-8 sequence at text[i] and its code point, or 0 when
// the byte there starts none (overlong forms and surrogates are not valid).
std::size_t DecodeUtf8At(const std::string& text, std::size_t i, std::uint32_t& cp);

bool IsUtf8(const std::string& text);

} // namespace vz::registry_text
