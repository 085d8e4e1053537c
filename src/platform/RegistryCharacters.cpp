// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegistryCharacters.h"

namespace vz::registry_text {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Requires i < text.size(), because s[i] is read before any bound check. For example, the bytes C3
// A9 give cp = (0x03 << 6) | 0x29 = 0xE9 and length 2.
std::size_t DecodeUtf8At(const std::string& text, std::size_t i, std::uint32_t& cp)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned c = s[i];
    std::size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // Lead bytes C0 and C1 could only start overlong two-byte forms, so the two-byte range begins
    // at C2. Lead bytes from F5 up would pass 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects three- and four-byte forms whose code point would fit in fewer bytes, code points
    // past 0x10FFFF, and UTF-16 surrogates.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool IsUtf8(const std::string& text)
{
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = DecodeUtf8At(text, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

} // namespace vz::registry_text
