// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegistryCharacters.h"
#include "platform/RegistryGrammar.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vz {

using namespace registry_text;

namespace {

// Holds the same four characters that IsBlank tests, as a set for find_first_not_of in TrimBlanks.
// A line's text never holds a line end, so none is needed here.
constexpr const char* kBlanks = " \t\v\f";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Also encodes a lone surrogate (three bytes, as UTF-8 would if it allowed
// them), so that a UTF-16 unit Wine may hold is never dropped.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Code points above 0xFFFF come only from a surrogate pair joined in BytesOfUnits, so four
        // bytes reach at most 0x10FFFF.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The bytes the program holds for a string of UTF-16 units read from the file.
std::string BytesOfUnits(const std::vector<std::uint16_t>& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        // A high surrogate followed by a low one is joined into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= kByteCarrier + 0x80 && u <= kByteCarrier + 0xFF) {
            out += static_cast<char>(u - kByteCarrier);
        } else {
            // Any other unit, a lone surrogate included, is appended in its UTF-8 form.
            AppendUtf8(out, u);
        }
    }
    return out;
}

// Thrown by Reader at the first error and caught in ReadStoreText. line is the one-based line
// number at which reading stopped.
struct ParseError {
    std::size_t line;
    std::string reason;
};

// number is the line's one-based position in the file, reported when reading fails on that line.
struct Line {
    std::string text;
    std::size_t number;
};

// Splits at LF, CR LF and a lone CR: a file saved by an editor of any
// system reads the same.
std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    // The loop runs one past the end, so the last line is taken even when no line end follows it.
    for (std::size_t i = 0; i <= content.size(); ++i) {
        if (i < content.size() && content[i] != '\n' && content[i] != '\r')
            continue;
        // For example, "a\nb\n" and "a\nb" both give the lines "a" and "b", while an empty content
        // gives one empty line.
        if (i == content.size() && start == i && !lines.empty())
            break; // the last line end ends a line; it does not begin one
        lines.push_back({content.substr(start, i - start), lines.size() + 1});
        // A CR directly before an LF is one line end. A CR alone ends a line by itself, so
        // "a\r\rb" gives "a", "" and "b".
        if (i + 1 < content.size() && content[i] == '\r' && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

// Walks the lines once with a cursor: index_ into lines_ and pos_ into the current line's text
// through s_. Each helper reads from the cursor and advances it, and Fail throws ParseError with
// the current line's number.
class Reader {
public:
    explicit Reader(std::vector<Line> lines) : lines_(std::move(lines)) {}

    StoreKey Read()
    {
        StoreKey top;
        StoreKey* key = nullptr;
        // Starts at 1 because ReadStoreText has already checked the header at index 0.
        for (index_ = 1; index_ < lines_.size(); ++index_) {
            Begin();
            SkipBlanks();
            if (AtEnd())
                continue;
            const char c = Peek();
            if (c == ';' || c == '#') {
                StoreKey& owner = key ? *key : top;
                // A comment goes under the last section seen, or under the top before any section.
                // It is stored with the count of values read so far, so the writer can put it back
                // between the same values.
                owner.comments.push_back({owner.values.size(), lines_[index_].text});
            } else if (c == '[') {
                ++pos_;
                // Every following value line goes to the key Section returns, until the next
                // section starts.
                key = &Section(top);
            } else if (c == '@' || c == '"') {
                if (!key)
                    Fail("value outside of a key");
                ValueLine(*key);
            } else {
                Fail("a key, a value or a comment expected");
            }
        }
        return top;
    }

private:
    std::vector<Line> lines_;
    std::size_t index_ = 0;
    // Points into lines_ and is reset by Begin for each line. lines_ is not resized after
    // construction, so the pointer stays valid.
    const std::string* s_ = nullptr;
    std::size_t pos_ = 0;

    void Begin()
    {
        s_ = &lines_[index_].text;
        pos_ = 0;
    }
    [[noreturn]] void Fail(const std::string& reason) const { throw ParseError{lines_[index_].number, reason}; }
    bool AtEnd() const { return pos_ >= s_->size(); }
    // The UTF-8 character at pos_ as the UTF-16 units the file stands for,
    // a surrogate pair above the basic plane. The text was checked to be
    // UTF-8 before; the failure only ensures a bad byte can never loop.
    void TakeCharacter(std::vector<std::uint16_t>& units)
    {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8At(*s_, pos_, cp);
        if (len == 0)
            Fail("the text is not UTF-8");
        pos_ += len;
        // Above the basic plane the code point becomes a surrogate pair: 0x1F600 gives D83D and
        // DE00.
        if (cp >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    // Returns NUL past the end, which none of the reader's character tests accepts, so callers
    // need no separate end check.
    char Peek() const { return AtEnd() ? '\0' : (*s_)[pos_]; }
    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(Peek()))
            ++pos_;
    }
    bool Accept(const char* token)
    {
        const std::string t(token);
        // compare clamps its length at the end of the line, so a token longer than the rest of the
        // line simply does not match.
        if (s_->compare(pos_, t.size(), t) != 0)
            return false;
        pos_ += t.size();
        return true;
    }
    void ExpectEnd(const char* what)
    {
        SkipBlanks();
        if (!AtEnd())
            Fail(std::string("unexpected text after ") + what);
    }

    // Escaped text up to the unescaped terminator, which is consumed, as the
    // UTF-16 units Wine would read; returned as the program's bytes.
    std::string Escaped(char terminator)
    {
        // Literal characters and escapes are first gathered as the same UTF-16 units Wine would
        // hold. BytesOfUnits then turns them into the stored bytes.
        std::vector<std::uint16_t> units;
        while (true) {
            if (AtEnd())
                Fail(std::string("missing closing '") + terminator + "'");
            const char c = (*s_)[pos_];
            // Only an unescaped terminator ends the text; an escaped quote or bracket reaches the
            // default case and stands as itself.
            if (c == terminator) {
                ++pos_;
                return BytesOfUnits(units);
            }
            if (c != '\\') {
                TakeCharacter(units);
                continue;
            }
            ++pos_;
            if (AtEnd())
                Fail("escape at end of line");
            const char e = (*s_)[pos_++];
            switch (e) {
            case 'a': units.push_back('\a'); break;
            case 'b': units.push_back('\b'); break;
            case 'e': units.push_back(0x1B); break;
            case 'f': units.push_back('\f'); break;
            case 'n': units.push_back('\n'); break;
            case 'r': units.push_back('\r'); break;
            case 't': units.push_back('\t'); break;
            case 'v': units.push_back('\v'); break;
            case 'x': {
                if (AtEnd() || HexDigit(Peek()) < 0) {
                    units.push_back('x'); // no digit: the letter itself
                    break;
                }
                std::uint32_t unit = 0;
                // At most four digits are taken: \x41 gives 'A', and \x12345 gives the unit 0x1234
                // followed by the character 5.
                for (int k = 0; k < 4 && !AtEnd() && HexDigit(Peek()) >= 0; ++k)
                    unit = unit * 16 + static_cast<std::uint32_t>(HexDigit((*s_)[pos_++]));
                units.push_back(static_cast<std::uint16_t>(unit));
                break;
            }
            default:
                // Up to three octal digits are read, counting e: \101 gives 65 ('A'), and \1234
                // gives 0123 (83) followed by the character 4. The largest value, \777, is 511 and
                // fits one unit.
                if (IsOctalDigit(e)) {
                    std::uint32_t unit = static_cast<std::uint32_t>(e - '0');
                    for (int k = 0; k < 2 && !AtEnd() && IsOctalDigit(Peek()); ++k)
                        unit = unit * 8 + static_cast<std::uint32_t>((*s_)[pos_++] - '0');
                    units.push_back(static_cast<std::uint16_t>(unit));
                } else {
                    // Any other character after a backslash stands for itself.
                    --pos_;
                    // Stepping back lets TakeCharacter decode a multi-byte character after the
                    // backslash as a whole. An escaped quote or backslash also ends up here.
                    TakeCharacter(units);
                }
                break;
            }
        }
    }

    std::uint32_t HexNumber(std::size_t maxDigits)
    {
        // The 64-bit sum holds eight digits, the most any caller allows, without wrapping before
        // the cast. A further digit fails instead.
        std::uint64_t n = 0;
        std::size_t digits = 0;
        while (!AtEnd() && HexDigit(Peek()) >= 0) {
            if (++digits > maxDigits)
                Fail("number too long");
            n = n * 16 + static_cast<unsigned>(HexDigit((*s_)[pos_++]));
        }
        if (digits == 0)
            Fail("hexadecimal number expected");
        return static_cast<std::uint32_t>(n);
    }

    // Bytes of two hex digits each, separated by commas, blanks allowed
    // around them; a backslash at the end of a line continues the list on the
    // next line. Only here does a trailing backslash join lines.
    std::vector<std::uint8_t> HexBytes()
    {
        std::vector<std::uint8_t> out;
        bool byteExpected = false;  // a comma was read, or the list is starting
        while (true) {
            SkipBlanks();
            if (AtEnd())
                return out;
            // After a continuation backslash nothing may follow on that line. The next line is
            // then read from its start and a byte is expected there, so a comma before the
            // backslash is optional: "01\" followed by "02" gives {01, 02}.
            if (Peek() == '\\') {
                ++pos_;
                ExpectEnd("'\\'");
                if (index_ + 1 >= lines_.size())
                    Fail("hex data continues past the end of the file");
                // index_ moves on here, so Read's loop resumes after the last continued line.
                ++index_;
                Begin();
                byteExpected = true;
                continue;
            }
            // Bytes must be separated by commas, so "01 02" fails at 02. A trailing comma at the
            // end of the list is accepted.
            if (!out.empty() && !byteExpected)
                Fail("',' expected");
            const int hi = HexDigit(Peek());
            // The second digit is bounds-checked on its own, since a line may end after a single
            // digit.
            const int lo = pos_ + 1 < s_->size() ? HexDigit((*s_)[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0)
                Fail("two hexadecimal digits expected");
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            pos_ += 2;
            SkipBlanks();
            byteExpected = !AtEnd() && Peek() == ',';
            if (byteExpected)
                ++pos_;
        }
    }

    StoreKey& Section(StoreKey& top)
    {
        // The path is escaped text up to ']', so a ']' inside a key name must be written with a
        // backslash before it.
        const std::string path = Escaped(']');
        // A section may carry a modification time after the bracket.
        SkipBlanks();
        // Digits after the bracket are skipped and not kept.
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
            ++pos_;
        ExpectEnd("the key name");
        StoreKey* key = &top;
        std::size_t start = 0;
        // Key names are separated by one backslash; an empty name is no key.
        // One trailing backslash is allowed.
        if (path.empty())
            Fail("bad key name");
        while (start < path.size()) {
            std::size_t end = path.find('\\', start);
            if (end == std::string::npos)
                end = path.size();
            // A leading backslash or two backslashes in a row leave an empty part here and fail,
            // while a path ending in one backslash stops cleanly because start then equals the
            // size.
            if (end == start)
                Fail("bad key name");
            const std::string name = path.substr(start, end - start);
            StoreKey* child = FindChild(*key, name);
            // A child that FindChild finds is reused, so a repeated section or a shared prefix
            // adds to the existing key.
            key = child ? child : &AddChild(*key, name);
            start = end + 1;
        }
        return *key;
    }

    void ValueLine(StoreKey& key)
    {
        std::string name;
        // "@" names the default value, held under the empty name.
        if (Accept("@"))
            name.clear();
        else if (Accept("\""))
            name = Escaped('"');
        SkipBlanks();
        // Blanks are allowed on both sides of "=", since SkipBlanks runs before and after it.
        if (!Accept("="))
            Fail("'=' expected");
        SkipBlanks();
        SetValue(key, name, Data());
    }

    RegValue Data()
    {
        RegValue value;
        // Text data is stored with a NUL added, so "ab" is stored as 61 62 00.
        auto textValue = [&](std::uint32_t kind) {
            const std::string text = Escaped('"');
            value.kind = kind;
            value.data.assign(text.begin(), text.end());
            value.data.push_back(0);
            ExpectEnd("the value");
        };
        if (Accept("\"")) {
            textValue(REG_SZ);
        } else if (Accept("str:\"")) {
            textValue(REG_SZ);
        } else if (Accept("str(")) {
            const std::uint32_t kind = HexNumber(8);
            if (!Accept("):\""))
                Fail("'):\"' expected");
            textValue(kind);
        } else if (Accept("dword:")) {
            // A dword is stored little-endian: dword:00000102 gives 02 01 00 00.
            const std::uint32_t n = HexNumber(8);
            value.kind = REG_DWORD;
            value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            ExpectEnd("the value");
        } else if (Accept("hex:")) {
            value.kind = REG_BINARY;
            value.data = HexBytes();
        } else if (Accept("hex(")) {
            // The kind is kept as written, such as hex(7) for REG_MULTI_SZ, with the bytes taken
            // unchanged.
            value.kind = HexNumber(8);
            if (!Accept("):"))
                Fail("'):' expected");
            value.data = HexBytes();
        } else {
            Fail("value data expected");
        }
        return value;
    }
};

// Trims only blanks; used for the header line, which may have blanks around it.
std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

StoreReadResult ReadStoreText(const std::string& text)
{
    StoreReadResult result;
    // An editor may start a UTF-8 file with a byte-order mark.
    const std::size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.size() == bom) {
        result.tree.emplace(); // nothing was ever stored
        return result;
    }
    const std::string content = text.substr(bom);
    // content is not empty here, and SplitLines also returns one line for empty content, so
    // lines[0] exists.
    std::vector<Line> lines = SplitLines(content);
    if (TrimBlanks(lines[0].text) != kHeader) {
        result.errorLine = 1;
        result.errorReason = std::string("the first line is not \"") + kHeader + "\"";
        return result;
    }
    // The whole text is tested once, and lines are tested one by one only to name the first bad
    // one. LF and CR are never continuation bytes, so a bad sequence never spans a line end and
    // the loop finds its line.
    if (!IsUtf8(content)) {
        for (const Line& line : lines) {
            if (!IsUtf8(line.text)) {
                result.errorLine = line.number;
                result.errorReason = "the text is not UTF-8";
                return result;
            }
        }
    }
    try {
        // A ParseError from any line stops reading. tree then stays unset, and only the error line
        // and reason are filled in.
        result.tree = Reader(std::move(lines)).Read();
    } catch (const ParseError& e) {
        result.errorLine = e.line;
        result.errorReason = e.reason;
    }
    return result;
}

} // namespace vz
