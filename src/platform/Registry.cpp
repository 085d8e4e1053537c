#include "platform/Registry.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

namespace {

// Rights the program's keys are opened with; only the three below are checked.
constexpr std::uint32_t kQueryValue = 0x0001;
constexpr std::uint32_t kSetValue = 0x0002;
constexpr std::uint32_t kCreateSubKey = 0x0004;
constexpr std::uint32_t kKeyExistsAccess = 0x20000 | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

constexpr const char* kHeader = "WINE REGISTRY Version 2";

// ---------------------------------------------------------------------------
// The tree held by the store file. The top node is nameless; its children are
// the roots ("HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", and any other a hand
// edit put there, which is kept untouched).

struct Node {
    std::string name;
    std::vector<std::pair<std::string, RegValue>> values; // in order of creation
    std::vector<Node> children;                           // sorted, case-insensitively
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool NameLess(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
    });
}

Node* FindChild(Node& node, const std::string& name)
{
    for (Node& child : node.children)
        if (SameName(child.name, name))
            return &child;
    return nullptr;
}

Node& AddChild(Node& node, const std::string& name)
{
    auto at = std::lower_bound(node.children.begin(), node.children.end(), name,
                               [](const Node& child, const std::string& n) { return NameLess(child.name, n); });
    at = node.children.insert(at, Node{name, {}, {}});
    return *at;
}

RegValue* FindValue(Node& node, const std::string& name)
{
    for (auto& [valueName, value] : node.values)
        if (SameName(valueName, name))
            return &value;
    return nullptr;
}

void SetValue(Node& node, const std::string& name, const RegValue& value)
{
    if (RegValue* existing = FindValue(node, name))
        *existing = value;
    else
        node.values.emplace_back(name, value);
}

const char* RootName(RootKey root)
{
    return root == RootKey::HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

// A path below a root, split into key names. False for a path with an empty
// name inside it ("a\\\\b"); one trailing backslash is allowed.
bool SplitPath(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end == start)
            return false;
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string JoinPath(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names)
        path += (path.empty() ? "" : "\\") + name;
    return path;
}

// ---------------------------------------------------------------------------
// Text form

bool IsUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp;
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
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there
// starts none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i)
{
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                                   : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > text.size())
        return 0;
    return IsUtf8(text.substr(i, len)) ? len : 0;
}

void AppendHexByte(std::string& out, unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// Escapes a name or text for the file: backslash and quote, the usual control
// characters by letter, any other control byte and any byte that is not part
// of valid UTF-8 as \xHH (always two digits: one byte). In a section header the
// backslash separates key names and is written doubled by the caller.
std::string Escape(const std::string& text, bool inSection)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = Utf8SequenceAt(text, i);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || len == 0 || (inSection && c == ']')) {
            out += "\\x";
            AppendHexByte(out, c);
        } else {
            out.append(text, i, len);
            i += len;
            continue;
        }
        ++i;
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
// no other.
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
        std::uint32_t n = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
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

void WriteNode(std::string& out, const Node& node, const std::string& path, int depth)
{
    // As the registry itself does: a key that only holds subkeys is implied by
    // them; a root is always there and needs no section of its own.
    if (depth > 0 && (!node.values.empty() || (node.children.empty() && depth > 1))) {
        out += "\n[" + path + "]\n";
        for (const auto& [name, value] : node.values)
            out += (name.empty() ? std::string("@") : "\"" + Escape(name, false) + "\"") + "=" +
                   FormatData(value) + "\n";
    }
    for (const Node& child : node.children)
        WriteNode(out, child, (path.empty() ? "" : path + "\\\\") + Escape(child.name, true), depth + 1);
}

std::string Serialize(const Node& top)
{
    std::string out = kHeader;
    out += "\n;; Vevi Zarivoz settings store: keys of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT\n";
    WriteNode(out, top, "", 0);
    return out;
}

// ---------------------------------------------------------------------------
// Reading the text form

struct ParseError {
    std::size_t line;
    std::string reason;
};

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

class LineParser {
public:
    LineParser(const std::string& line, std::size_t number) : s_(line), number_(number) {}

    [[noreturn]] void Fail(const std::string& reason) const { throw ParseError{number_, reason}; }
    bool AtEnd() const { return pos_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
    bool Accept(const std::string& token)
    {
        if (s_.compare(pos_, token.size(), token) != 0)
            return false;
        pos_ += token.size();
        return true;
    }
    void Expect(const std::string& token)
    {
        if (!Accept(token))
            Fail("'" + token + "' expected");
    }
    std::string Rest() const { return s_.substr(std::min(pos_, s_.size())); }

    // Reads escaped text up to the unescaped terminator, which is consumed.
    std::string Escaped(char terminator)
    {
        std::string out;
        while (true) {
            if (AtEnd())
                Fail(std::string("missing closing '") + terminator + "'");
            char c = s_[pos_++];
            if (c == terminator)
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                Fail("escape at end of line");
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case 'x': {
                int hi = pos_ < s_.size() ? HexDigit(s_[pos_]) : -1;
                int lo = pos_ + 1 < s_.size() ? HexDigit(s_[pos_ + 1]) : -1;
                if (hi < 0 || lo < 0)
                    Fail("bad \\x escape");
                out += static_cast<char>(hi * 16 + lo);
                pos_ += 2;
                break;
            }
            default: out += e; break;
            }
        }
    }

    std::uint32_t HexNumber(std::size_t maxDigits)
    {
        std::uint64_t n = 0;
        std::size_t digits = 0;
        while (!AtEnd() && HexDigit(Peek()) >= 0) {
            if (++digits > maxDigits)
                Fail("number too long");
            n = n * 16 + static_cast<unsigned>(HexDigit(s_[pos_++]));
        }
        if (digits == 0)
            Fail("hexadecimal number expected");
        return static_cast<std::uint32_t>(n);
    }

    std::vector<std::uint8_t> HexBytes()
    {
        std::vector<std::uint8_t> out;
        while (!AtEnd()) {
            int hi = HexDigit(Peek());
            int lo = pos_ + 1 < s_.size() ? HexDigit(s_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0)
                Fail("two hexadecimal digits expected");
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            pos_ += 2;
            if (AtEnd())
                break;
            Expect(",");
            if (AtEnd())
                Fail("byte expected after ','");
        }
        return out;
    }

private:
    const std::string& s_;
    std::size_t number_;
    std::size_t pos_ = 0;
};

RegValue ParseData(LineParser& p)
{
    RegValue value;
    auto textValue = [&](std::uint32_t kind) {
        std::string text = p.Escaped('"');
        value.kind = kind;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
    };
    if (p.Accept("\"")) {
        textValue(REG_SZ);
    } else if (p.Accept("str(")) {
        std::uint32_t kind = p.HexNumber(8);
        p.Expect("):\"");
        textValue(kind);
    } else if (p.Accept("dword:")) {
        std::uint32_t n = p.HexNumber(8);
        value.kind = REG_DWORD;
        value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                      static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    } else if (p.Accept("hex:")) {
        value.kind = REG_BINARY;
        value.data = p.HexBytes();
    } else if (p.Accept("hex(")) {
        value.kind = p.HexNumber(8);
        p.Expect("):");
        value.data = p.HexBytes();
    } else {
        p.Fail("value data expected");
    }
    if (!p.AtEnd())
        p.Fail("unexpected text after the value");
    return value;
}

// Parses the whole file. Throws ParseError.
Node Parse(const std::string& content)
{
    Node top;
    if (content.empty())
        return top; // nothing was ever stored

    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines[0] != kHeader)
        throw ParseError{1, std::string("the first line is not \"") + kHeader + "\""};
    if (!IsUtf8(content))
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!IsUtf8(lines[i]))
                throw ParseError{i + 1, "the text is not UTF-8"};

    Node* key = nullptr;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t number = i + 1;
        std::string line = lines[i];
        // Long hex data may continue on following lines after a trailing backslash.
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos &&
               i + 1 < lines.size()) {
            line.pop_back();
            std::string next = lines[++i];
            next.erase(0, next.find_first_not_of(" \t"));
            line += next;
        }
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        LineParser p(line, number);
        if (p.Accept("[")) {
            std::string path = p.Escaped(']');
            std::string rest = p.Rest();
            // A section may carry a modification time after the bracket.
            if (rest.find_first_not_of(" \t0123456789") != std::string::npos)
                p.Fail("unexpected text after the key name");
            std::vector<std::string> names;
            if (!SplitPath(path, names) || names.empty())
                p.Fail("bad key name");
            key = &top;
            for (const std::string& name : names) {
                Node* child = FindChild(*key, name);
                key = child ? child : &AddChild(*key, name);
            }
            continue;
        }
        if (!key)
            p.Fail("value outside of a key");
        std::string name;
        if (p.Accept("@"))
            name.clear();
        else if (p.Accept("\""))
            name = p.Escaped('"');
        else
            p.Fail("value name expected");
        p.Expect("=");
        SetValue(*key, name, ParseData(p));
    }
    return top;
}

// ---------------------------------------------------------------------------
// The file

// Reports a store that cannot be used, once per file for the life of the process.
void ReportUnusable(const std::string& file, const std::string& what)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(file).second)
        std::fprintf(stderr, "VeviZarivoz: settings store %s %s; it is left unchanged and its settings are not used\n",
                     file.c_str(), what.c_str());
}

// Loads the store. A missing file is an empty store; a file that cannot be
// read or parsed makes the store unusable (and is reported once).
std::optional<Node> Load(const std::string& file)
{
    int error = 0;
    std::optional<std::string> content = ReadWholeFile(file, &error);
    if (!content) {
        if (error != ENOENT) {
            ReportUnusable(file, std::string("cannot be read (") + std::strerror(error) + ")");
            return std::nullopt;
        }
        content.emplace(); // nothing stored yet
    }
    try {
        Node top = Parse(*content);
        for (RootKey root : {RootKey::HKEY_CURRENT_USER, RootKey::HKEY_CLASSES_ROOT})
            if (!FindChild(top, RootName(root)))
                AddChild(top, RootName(root));
        return top;
    } catch (const ParseError& e) {
        ReportUnusable(file, "cannot be parsed at line " + std::to_string(e.line) + " (" + e.reason + ")");
        return std::nullopt;
    }
}

std::string FolderOf(const std::string& file)
{
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Replaces the store file by content so that a crash leaves the old or the
// new file; the store holds the user's own settings, so nobody else may read it.
bool Replace(const std::string& file, const std::string& content)
{
    AtomicWriteOptions options;
    options.mode = 0600;
    return WriteFileAtomically(file, content, options).Ok();
}

// Applies one change to the store under the store's lock: re-read, change,
// replace. The change answers false to leave the file as it is and fail;
// `changed` false means it succeeded without anything to write.
bool Modify(const std::string& storeFile, const std::function<bool(Node& top, bool& changed)>& change)
{
    // A store file that is a link (kept with the user's other dotfiles, say)
    // stays a link: the file it names is the one replaced.
    std::string file = storeFile;
    if (char* target = ::realpath(storeFile.c_str(), nullptr)) {
        file = target;
        std::free(target);
    }
    if (CreateFolders(FolderOf(file)) != 0)
        return false;
    std::string lockName = file + ".lock";
    int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return false;
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock);
            return false;
        }
    }
    bool ok = false;
    if (std::optional<Node> top = Load(file)) {
        bool changed = true;
        if (change(*top, changed))
            ok = !changed || Replace(file, Serialize(*top));
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return ok;
}

Node* Descend(Node& top, RootKey root, const std::string& path)
{
    Node* node = FindChild(top, RootName(root));
    std::vector<std::string> names;
    if (!node || !SplitPath(path, names))
        return nullptr;
    for (const std::string& name : names) {
        node = FindChild(*node, name);
        if (!node)
            return nullptr;
    }
    return node;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

} // namespace

std::string DefaultRegistryFile()
{
    if (const char* file = std::getenv("VEVIZARIVOZ_REGISTRY"); file && *file)
        return file;
    std::string config;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = HomeFolder() + "/.config";
    return config + "/VeviZarivoz/registry.reg";
}

TRegistry::TRegistry() : TRegistry(DefaultRegistryFile()) {}

TRegistry::TRegistry(std::string storeFile) : file_(std::move(storeFile)) {}

TRegistry::~TRegistry() { CloseKey(); }

// The open key belongs to the root it was opened under; choosing another root
// closes it.
bool TRegistry::HasCurrentKey() const { return currentKey_.has_value() && currentRoot_ == RootKey; }

void TRegistry::CloseKey() { currentKey_.reset(); }

bool TRegistry::OpenKey(const std::string& path, bool canCreate)
{
    bool relative = path.empty() || path[0] != '\\';
    std::string rest = relative ? path : path.substr(1);
    std::vector<std::string> names;
    if (!SplitPath(rest, names))
        return false;
    std::string full = JoinPath(names);
    if (relative && HasCurrentKey() && !currentKey_->empty())
        full = full.empty() ? *currentKey_ : *currentKey_ + "\\" + full;

    std::optional<Node> top = Load(file_);
    if (!top)
        return false;
    if (!Descend(*top, RootKey, full)) {
        if (!canCreate || !(Access & kCreateSubKey))
            return false;
        bool created = Modify(file_, [&](Node& tree, bool& changed) {
            std::vector<std::string> parts;
            SplitPath(full, parts);
            Node* node = FindChild(tree, RootName(RootKey));
            changed = false;
            for (const std::string& part : parts) {
                Node* child = FindChild(*node, part);
                if (!child) {
                    child = &AddChild(*node, part);
                    changed = true;
                }
                node = child;
            }
            return true;
        });
        if (!created)
            return false;
    }
    // Keep the spelling the store holds, so the open key names its first creation.
    std::string stored = full;
    if (std::optional<Node> now = Load(file_)) {
        Node* node = FindChild(*now, RootName(RootKey));
        std::vector<std::string> parts;
        SplitPath(full, parts);
        for (std::string& part : parts) {
            node = node ? FindChild(*node, part) : nullptr;
            if (node)
                part = node->name;
        }
        stored = JoinPath(parts);
    }
    currentKey_ = stored;
    currentRoot_ = RootKey;
    return true;
}

bool TRegistry::ValueExists(const std::string& name) { return ReadValue(name).has_value(); }

std::optional<RegValue> TRegistry::ReadValue(const std::string& name)
{
    if (!HasCurrentKey() || !(Access & kQueryValue))
        return std::nullopt;
    std::optional<Node> top = Load(file_);
    if (!top)
        return std::nullopt;
    Node* key = Descend(*top, currentRoot_, *currentKey_);
    if (!key)
        return std::nullopt;
    RegValue* value = FindValue(*key, name);
    if (!value)
        return std::nullopt;
    return *value;
}

std::int32_t TRegistry::ReadInteger(const std::string& name)
{
    std::optional<RegValue> value = ReadValue(name);
    if (!value || value->data.size() > 4)
        throw Exception(FormatMessage("Failed to get data for '%s'", name));
    if (value->kind != REG_DWORD)
        throw Exception(FormatMessage("Invalid data type for '%s'", name));
    // A short DWORD reads as if the missing high bytes were zero.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n |= static_cast<std::uint32_t>(value->data[i]) << (8 * i);
    return static_cast<std::int32_t>(n);
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

std::string TRegistry::ReadString(const std::string& name)
{
    std::optional<RegValue> value = ReadValue(name);
    if (!value)
        throw Exception(FormatMessage("Failed to get data for '%s'", name));
    if (value->kind != REG_SZ && value->kind != REG_EXPAND_SZ)
        throw Exception(FormatMessage("Invalid data type for '%s'", name));
    std::string text(value->data.begin(), value->data.end());
    return text.substr(0, text.find('\0'));
}

void TRegistry::WriteValue(const std::string& name, const RegValue& value)
{
    // The roots themselves take no values here; only keys below them do.
    bool ok = HasCurrentKey() && !currentKey_->empty() && (Access & kSetValue) &&
              Modify(file_, [&](Node& top, bool&) {
                  Node* key = Descend(top, currentRoot_, *currentKey_);
                  if (!key)
                      return false; // deleted since it was opened
                  SetValue(*key, name, value);
                  return true;
              });
    if (!ok)
        throw Exception(FormatMessage("Failed to set data for '%s'", name));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value)
{
    auto n = static_cast<std::uint32_t>(value);
    WriteValue(name, RegValue{REG_DWORD,
                              {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}});
}

void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const std::string& name, const std::string& text)
{
    RegValue value{REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    WriteValue(name, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& text)
{
    RegValue value{REG_EXPAND_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    WriteValue(name, value);
}

bool TRegistry::KeyExists(const std::string& path)
{
    std::optional<std::string> savedKey = currentKey_;
    vz::RootKey savedRoot = currentRoot_;
    std::uint32_t savedAccess = Access;
    Access = kKeyExistsAccess;
    bool exists = OpenKey(path, false);
    Access = savedAccess;
    currentKey_ = savedKey;
    currentRoot_ = savedRoot;
    return exists;
}

bool TRegistry::DeleteKey(const std::string& path)
{
    bool relative = path.empty() || path[0] != '\\';
    std::vector<std::string> names;
    if (!SplitPath(relative ? path : path.substr(1), names) || names.empty())
        return false; // never the root, never the open key through ""
    std::string full = JoinPath(names);
    if (relative && HasCurrentKey() && !currentKey_->empty())
        full = *currentKey_ + "\\" + full;
    vz::RootKey root = RootKey;
    return Modify(file_, [&](Node& top, bool&) {
        std::vector<std::string> parts;
        SplitPath(full, parts);
        std::string last = parts.back();
        parts.pop_back();
        Node* parent = Descend(top, root, JoinPath(parts));
        if (!parent)
            return false;
        auto it = std::find_if(parent->children.begin(), parent->children.end(),
                               [&](const Node& child) { return SameName(child.name, last); });
        if (it == parent->children.end())
            return false;
        parent->children.erase(it); // the subtree goes with it
        return true;
    });
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    std::vector<std::string> names;
    if (HasCurrentKey())
        if (std::optional<Node> top = Load(file_))
            if (const Node* key = Descend(*top, currentRoot_, *currentKey_))
                for (const Node& child : key->children)
                    names.push_back(child.name);
    return names;
}

std::vector<std::string> TRegistry::GetValueNames()
{
    std::vector<std::string> names;
    if (HasCurrentKey())
        if (std::optional<Node> top = Load(file_))
            if (const Node* key = Descend(*top, currentRoot_, *currentKey_))
                for (const auto& [name, value] : key->values)
                    names.push_back(name);
    return names;
}

} // namespace vz
