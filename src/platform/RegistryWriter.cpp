// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegistryCharacters.h"
#include "platform/RegistryGrammar.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace vz {

using namespace registry_text;

namespace {

constexpr const char* kBanner = ";; Vevi Zarivoz settings store: keys of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT";

void AppendHexByte(std::string& out, unsigned byte)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

bool NextIsHexDigit(const std::string& text, std::size_t next)
{
    return next < text.size() && HexDigit(text[next]) >= 0;
}

// One UTF-16 unit as \x: four digits when a hex digit follows, since Wine's
// reader takes up to four.
void AppendUnitEscape(std::string& out, std::uint32_t unit, bool hexDigitFollows)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, hexDigitFollows ? "\\x%04x" : "\\x%x", unit);
    out += buf;
}

// Escapes a name or text so that Wine and this reader both read it back as
// these bytes. Printable ASCII stays as it is, except the backslash, the
// quote and, in a section, the brackets. In a section the backslash that
// separates key names is written by the caller.
std::string Escape(const std::string& text, bool inSection)
{
    static const char letters[32] = {0,   0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                     0,   0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8At(text, i, cp);
        const std::size_t next = i + (len ? len : 1);
        if (len == 0) {
            AppendUnitEscape(out, kByteCarrier + static_cast<unsigned char>(text[i]), true);
        } else if (cp < 0x20) {
            if (letters[cp]) {
                out += '\\';
                out += letters[cp];
            } else {
                char buf[8];
                const bool octalFollows = next < text.size() && IsOctalDigit(text[next]);
                std::snprintf(buf, sizeof buf, octalFollows ? "\\%03o" : "\\%o", cp);
                out += buf;
            }
        } else if (cp == '\\' || cp == '"' || (inSection && (cp == '[' || cp == ']'))) {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp >= 0x10000) {
            AppendUnitEscape(out, 0xD800 + ((cp - 0x10000) >> 10), false);
            AppendUnitEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), NextIsHexDigit(text, next));
        } else {
            AppendUnitEscape(out, cp, NextIsHexDigit(text, next));
        }
        i = next;
    }
    return out;
}

std::string HexList(const std::vector<std::uint8_t>& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ',';
        AppendHexByte(out, data[i]);
    }
    return out;
}

// The text of a REG_SZ-like value when it can be written as a quoted string
// and read back to the same bytes: valid UTF-8, one NUL at the very end and
// no other. Any other data is written as a hex list of its bytes.
std::optional<std::string> FaithfulText(const RegValue& value)
{
    const auto& d = value.data;
    if (d.empty() || d.back() != 0)
        return std::nullopt;
    std::string text(d.begin(), d.end() - 1);
    if (text.find('\0') != std::string::npos || !IsUtf8(text))
        return std::nullopt;
    return text;
}

std::string FormatData(const RegValue& value)
{
    char buf[32];
    if (value.kind == REG_DWORD && value.data.size() == 4) {
        const std::uint32_t n = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                (static_cast<std::uint32_t>(value.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        return buf;
    }
    if (value.kind == REG_SZ || value.kind == REG_EXPAND_SZ) {
        if (auto text = FaithfulText(value)) {
            std::string quoted = "\"" + Escape(*text, false) + "\"";
            return value.kind == REG_SZ ? quoted : "str(2):" + quoted;
        }
    }
    if (value.kind == REG_BINARY)
        return "hex:" + HexList(value.data);
    std::snprintf(buf, sizeof buf, "hex(%x):", value.kind);
    return buf + HexList(value.data);
}

void WriteSection(std::string& out, const StoreKey& key, const std::string& path, std::size_t depth)
{
    // As the registry itself does: a key that only holds subkeys is implied by
    // them; a root is always there and needs no section of its own.
    if (key.values.empty() && key.comments.empty() && !(key.children.empty() && depth > 1))
        return;
    out += "\n[";
    out += path;
    out += "]\n";
    auto comment = key.comments.begin();
    for (std::size_t i = 0; i <= key.values.size(); ++i) {
        for (; comment != key.comments.end() && comment->valuesBefore <= i; ++comment)
            out += comment->text + "\n";
        if (i == key.values.size())
            break;
        const auto& [name, value] = key.values[i];
        out += name.empty() ? std::string("@") : "\"" + Escape(name, false) + "\"";
        out += '=';
        out += FormatData(value);
        out += '\n';
    }
    for (; comment != key.comments.end(); ++comment)
        out += comment->text + "\n";
}

} // namespace

std::string WriteStoreText(const StoreKey& top)
{
    std::string out = kHeader;
    out += '\n';
    if (top.comments.empty()) {
        out += kBanner;
        out += '\n';
    }
    for (const StoreComment& comment : top.comments)
        out += comment.text + "\n";

    // Depth first with a stack of its own, so that no depth of keys can
    // exhaust the thread's stack. The path of the key on top of the stack is
    // `path` up to that frame's length; each level adds its escaped name.
    struct Frame {
        const StoreKey* key;
        std::size_t nextChild;
        std::size_t pathLength;
    };
    std::string path;
    std::vector<Frame> stack{{&top, 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.nextChild == frame.key->children.size()) {
            stack.pop_back();
            continue;
        }
        const StoreKey& child = frame.key->children[frame.nextChild++];
        const std::size_t depth = stack.size();
        path.resize(frame.pathLength);
        if (depth > 1)
            path += "\\\\";
        path += Escape(child.name, true);
        WriteSection(out, child, path, depth);
        stack.push_back({&child, 0, path.size()});
    }
    return out;
}

} // namespace vz
