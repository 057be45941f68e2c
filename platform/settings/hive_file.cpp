/*
 * Reads and writes a text form of a registry hive. Parse goes line by line: "[a\b]" headers are
 * split on '\' and unescaped from %XX into a KeyPath, and each value line is a quoted name, '=',
 * and typed data read by ParseData. Serialize emits the same form through EscapeName, Quote and
 * FormatData, so each escape pairs with its parser. Keys are a flat list of HiveKeys in insertion
 * order, each holding its full path, and names compare with EqualsNoCase. Tree operations
 * (KeyExists, DeleteTree, DeleteLeafKey) work by path prefix; CreateKey adds any missing
 * ancestors.
 */
#include "platform/settings/hive_file.h"

#include <algorithm>
#include <cstdio>

#include "platform/settings/text.h"

namespace care::platform {

namespace {

// Both lines start with ';', so Parse skips them as comments.
constexpr std::string_view kHeader =
    "; Registry hive. Keys: [path\\of\\key], a name's '%', '[', ']', '\\' and control bytes as %XX.\n"
    "; Values: \"name\"=sz:\"text\" | dword:0000001f | hex:01,ff | multi:\"one\",\"two\"\n";

bool PathEquals(const KeyPath& a, const KeyPath& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), EqualsNoCase);
}

// Compares whole names: ["A","B"] is below ["a"], but ["AB"] is not below ["A"].
bool IsBelowOrSame(const KeyPath& key, const KeyPath& top) {
    return key.size() >= top.size() && std::equal(top.begin(), top.end(), key.begin(), EqualsNoCase);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendHexByte(std::string& out, unsigned char b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
}

// Two hex digits at s[i]; -1 when there are none.
int HexByteAt(std::string_view s, std::size_t i) {
    // Needs two characters from i, so "%4" at the end of a name gives -1.
    if (i + 2 > s.size()) return -1;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string EscapeName(std::string_view name) {
    std::string out;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        // '\' separates names and '[' ']' bound the header, so they are escaped; '%' is escaped so
        // decoding is unambiguous. E.g. "a\b" becomes "a%5cb".
        if (IsControl(c) || ch == '%' || ch == '[' || ch == ']' || ch == '\\') {
            out += '%';
            AppendHexByte(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' not followed by two hex digits makes the whole document invalid.
        int b = HexByteAt(text, i + 1);
        if (b < 0) return std::nullopt;
        out += static_cast<char>(b);
        i += 2;
    }
    return out;
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Bytes 0x80 and above pass unchanged, so UTF-8 text stays readable.
                if (IsControl(c)) {
                    out += "\\x";
                    AppendHexByte(out, c);
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Reads a quoted string starting at s[pos]; pos ends after the closing quote.
std::optional<std::string> Unquote(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        char ch = s[i];
        if (ch == '"') {
            pos = i + 1;
            return out;
        }
        if (ch != '\\') {
            out += ch;
            continue;
        }
        // A backslash as the last character fails.
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                int b = HexByteAt(s, i + 1);
                if (b < 0) return std::nullopt;
                out += static_cast<char>(b);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quote
}

std::string_view TrimLine(std::string_view s) {
    std::size_t first = s.find_first_not_of(" \t\r");
    if (first == s.npos) return {};
    // The first non-blank exists here, so the last one does too.
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::size_t SkipBlanks(std::string_view s, std::size_t pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    return pos;
}

std::string FormatData(const RegValue& v) {
    std::string out;
    switch (v.type) {
        case RegType::Sz:
            return "sz:" + Quote(v.text);
        case RegType::Dword: {
            char buf[16];
            // Zero-padded to 8 digits, e.g. 31 gives "dword:0000001f"; 15 bytes fit in buf.
            std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
            return buf;
        }
        case RegType::Binary:
            out = "hex:";
            for (std::size_t i = 0; i < v.bytes.size(); ++i) {
                if (i) out += ',';
                AppendHexByte(out, v.bytes[i]);
            }
            return out;
        case RegType::MultiSz:
            out = "multi:";
            for (std::size_t i = 0; i < v.strings.size(); ++i) {
                if (i) out += ',';
                out += Quote(v.strings[i]);
            }
            return out;
    }
    // A type outside the four cases yields an empty string.
    return out;
}

std::optional<RegValue> ParseData(std::string_view s) {
    // Only the first colon splits, so colons inside sz text are kept.
    std::size_t colon = s.find(':');
    if (colon == s.npos) return std::nullopt;
    std::string_view type = s.substr(0, colon);
    std::string_view data = s.substr(colon + 1);
    if (type == "sz") {
        std::size_t pos = 0;
        std::optional<std::string> text = Unquote(data, pos);
        // Anything after the closing quote is rejected.
        if (!text || pos != data.size()) return std::nullopt;
        return RegValue::Sz(std::move(*text));
    }
    if (type == "dword") {
        // At most 8 digits, so the value fits 32 bits; "dword:" with no digits fails.
        if (data.empty() || data.size() > 8) return std::nullopt;
        uint32_t v = 0;
        for (char c : data) {
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return RegValue::Dword(v);
    }
    if (type == "hex") {
        std::vector<uint8_t> bytes;
        // "hex:" alone gives no bytes. Blanks are allowed around commas, e.g. "01, ff" gives
        // {0x01, 0xff}.
        for (std::size_t pos = SkipBlanks(data, 0); pos < data.size();) {
            int b = HexByteAt(data, pos);
            if (b < 0) return std::nullopt;
            bytes.push_back(static_cast<uint8_t>(b));
            pos = SkipBlanks(data, pos + 2);
            if (pos < data.size() && data[pos++] != ',') return std::nullopt;
            pos = SkipBlanks(data, pos);
        }
        return RegValue::Binary(std::move(bytes));
    }
    if (type == "multi") {
        std::vector<std::string> strings;
        // Same comma and blank rules as hex, with quoted items.
        for (std::size_t pos = SkipBlanks(data, 0); pos < data.size();) {
            std::optional<std::string> item = Unquote(data, pos);
            if (!item) return std::nullopt;
            strings.push_back(std::move(*item));
            pos = SkipBlanks(data, pos);
            if (pos < data.size() && data[pos++] != ',') return std::nullopt;
            pos = SkipBlanks(data, pos);
        }
        return RegValue::MultiSz(std::move(strings));
    }
    return std::nullopt;
}

}  // namespace

// Split before unescaping, so an escaped "%5c" does not split. Empty names fail, so "", "a\\b" and
// a leading or trailing '\' give nullopt.
std::optional<KeyPath> SplitKeyPath(std::string_view path) {
    KeyPath names;
    for (;;) {
        std::size_t sep = path.find('\\');
        std::string_view name = path.substr(0, sep);
        if (name.empty()) return std::nullopt;
        names.emplace_back(name);
        if (sep == path.npos) return names;
        path.remove_prefix(sep + 1);
    }
}

// Linear search; the first case-insensitive match wins.
const RegValue* HiveKey::FindValue(std::string_view name) const {
    for (const auto& [n, v] : values)
        if (EqualsNoCase(n, name)) return &v;
    return nullptr;
}

// An existing entry keeps its original spelling; only its value is replaced.
void HiveKey::SetValue(std::string_view name, const RegValue& value) {
    for (auto& [n, v] : values) {
        if (EqualsNoCase(n, name)) {
            v = value;
            return;
        }
    }
    values.emplace_back(std::string(name), value);
}

bool HiveKey::RemoveValue(std::string_view name) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& nv) { return EqualsNoCase(nv.first, name); });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

std::optional<HiveDocument> HiveDocument::Parse(std::string_view text) {
    HiveDocument doc;
    HiveKey* current = nullptr;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // left by some editors
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = TrimLine(text.substr(0, lf));
        // A last line without '\n' is still read.
        text.remove_prefix(lf == text.npos ? text.size() : lf + 1);
        if (line.empty() || line.front() == ';') continue;

        if (line.front() == '[') {
            // A header must end with ']'; "[a" makes the document invalid.
            if (line.back() != ']') return std::nullopt;
            KeyPath path;
            std::optional<KeyPath> escaped = SplitKeyPath(line.substr(1, line.size() - 2));
            if (!escaped) return std::nullopt;
            for (const std::string& e : *escaped) {
                std::optional<std::string> name = UnescapeName(e);
                if (!name) return std::nullopt;
                path.push_back(std::move(*name));
            }
            // A key written twice (by hand) continues where it was.
            current = doc.FindKey(path);
            if (!current) current = &doc.keys_.emplace_back(HiveKey{std::move(path), {}});
            continue;
        }

        std::size_t pos = 0;
        std::optional<std::string> name = Unquote(line, pos);
        // Fails for a value before any header, or for blanks between the closing quote and '='.
        if (!name || !current || pos >= line.size() || line[pos] != '=') return std::nullopt;
        std::optional<RegValue> value = ParseData(line.substr(pos + 1));
        if (!value) return std::nullopt;
        // Of two values of one name (a hand edit) the first counts.
        if (!current->FindValue(*name)) current->values.emplace_back(std::move(*name), std::move(*value));
    }
    // Any malformed line fails the whole parse; there is no partial result.
    return doc;
}

// Keys are written in list order and values in insertion order, each key after a blank line.
std::string HiveDocument::Serialize() const {
    std::string out(kHeader);
    for (const HiveKey& key : keys_) {
        out += "\n[";
        for (std::size_t i = 0; i < key.path.size(); ++i) {
            if (i) out += '\\';
            out += EscapeName(key.path[i]);
        }
        out += "]\n";
        for (const auto& [name, value] : key.values) out += Quote(name) + "=" + FormatData(value) + "\n";
    }
    return out;
}

HiveKey* HiveDocument::FindKey(const KeyPath& path) {
    for (HiveKey& key : keys_)
        if (PathEquals(key.path, path)) return &key;
    return nullptr;
}

const HiveKey* HiveDocument::FindKey(const KeyPath& path) const {
    // The const overload reuses the mutable search without modifying anything.
    return const_cast<HiveDocument*>(this)->FindKey(path);
}

// Expects a non-empty path. For ["A","B","C"] it looks up ["A"], ["A","B"] and the full path,
// appending each missing one in that order, so parents come before children.
HiveKey& HiveDocument::CreateKey(const KeyPath& path) {
    HiveKey* key = nullptr;
    for (std::size_t depth = 1; depth <= path.size(); ++depth) {
        KeyPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        key = FindKey(prefix);
        if (!key) key = &keys_.emplace_back(HiveKey{std::move(prefix), {}});
    }
    return *key;
}

bool HiveDocument::KeyExists(const KeyPath& path) const {
    // True also when only a descendant is stored: storing ["A","B"] makes ["A"] exist.
    return std::any_of(keys_.begin(), keys_.end(), [&](const HiveKey& k) { return IsBelowOrSame(k.path, path); });
}

// Removes the key and all its descendants; remove_if keeps the other keys in order.
bool HiveDocument::DeleteTree(const KeyPath& path) {
    auto inTree = [&](const HiveKey& k) { return IsBelowOrSame(k.path, path); };
    auto removed = std::remove_if(keys_.begin(), keys_.end(), inTree);
    bool any = removed != keys_.end();
    keys_.erase(removed, keys_.end());
    return any;
}

bool HiveDocument::DeleteLeafKey(const KeyPath& path) {
    // Any descendant blocks deletion, with the same false result as "not found".
    const bool hasChild = std::any_of(keys_.begin(), keys_.end(), [&](const HiveKey& k) {
        return k.path.size() > path.size() && IsBelowOrSame(k.path, path);
    });
    if (hasChild) return false;
    // With no descendants left, only keys equal to the path can match.
    auto removed = std::remove_if(keys_.begin(), keys_.end(), [&](const HiveKey& k) { return IsBelowOrSame(k.path, path); });
    bool any = removed != keys_.end();
    keys_.erase(removed, keys_.end());
    return any;
}

}  // namespace care::platform
