/*
 * Turns the bytes of an INI file into a list of lines, each kept verbatim and classified as a
 * section header, a key line or other. Decoding removes a UTF-8 BOM or converts BOM-marked UTF-16
 * to UTF-8, and records the encoding, the line-end style and whether the last line was terminated.
 * Lookups find the first matching header and scan up to the next header. Edits rebuild only the
 * lines they touch through Classify, so Serialize writes every other line back exactly as read and
 * re-encodes the text as it found it.
 */
#include "platform/settings/ini_document.h"

#include "platform/settings/text.h"

namespace care::platform {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

// Pairs bytes into code units in the given byte order, e.g. little-endian bytes 41 00 give 0x0041
// and big-endian 00 41 give the same.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // A trailing odd byte is not a code unit and is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    return units;
}

std::string EncodeUtf16(std::u16string_view units, bool bigEndian) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        // For 0x20AC the high byte is 0x20 and the low byte 0xAC, so little-endian output is AC 20
        // and big-endian is 20 AC.
        char hi = static_cast<char>(u >> 8);
        char lo = static_cast<char>(u & 0xFF);
        bytes.push_back(bigEndian ? hi : lo);
        bytes.push_back(bigEndian ? lo : hi);
    }
    return bytes;
}

// The explicit length 3 puts the NUL in the search set; a plain literal would end before it.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

}  // namespace

// The result views `s` and is empty when `s` holds only blanks.
std::string_view IniDocument::Trim(std::string_view s) {
    std::size_t first = s.find_first_not_of(kBlanks);
    if (first == s.npos) return {};
    std::size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool IniDocument::IsValidSectionName(std::string_view section) {
    // Emptiness is judged on the trimmed name, but line breaks and NUL anywhere in the raw string
    // are refused.
    return !Trim(section).empty() && !HasLineBreakOrNul(section);
}

bool IniDocument::IsValidKeyName(std::string_view key) {
    std::string_view name = Trim(key);
    // '=' would split the name; a leading ';' or '[' would read as a comment
    // or a section header.
    return !name.empty() && name.find('=') == name.npos && name.front() != ';' && name.front() != '[' &&
           !HasLineBreakOrNul(key);
}

bool IniDocument::IsValidValue(std::string_view value) { return !HasLineBreakOrNul(value); }

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    std::string text;
    // Only the UTF-8 BOM is three bytes; the UTF-16 marks are two. UTF-16 content is converted to
    // UTF-8 so that all line handling below works on one form.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        doc.encoding_ = TextEncoding::Utf8Bom;
        text.assign(bytes.substr(3));
    } else if (bytes.starts_with("\xFF\xFE")) {
        doc.encoding_ = TextEncoding::Utf16Le;
        text = Utf16ToUtf8(DecodeUtf16(bytes.substr(2), false));
    } else if (bytes.starts_with("\xFE\xFF")) {
        doc.encoding_ = TextEncoding::Utf16Be;
        text = Utf16ToUtf8(DecodeUtf16(bytes.substr(2), true));
    } else {
        text.assign(bytes);
    }

    std::size_t firstLf = text.find('\n');
    // The style is taken from the first line alone, and since lines are stored without their ends,
    // Serialize ends every line that way: "a\r\nb\n" is written back as "a\r\nb\r\n".
    doc.crlf_ = firstLf != text.npos && firstLf > 0 && text[firstLf - 1] == '\r';

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::size_t end = lf == text.npos ? text.size() : lf;
        // One '\r' before the '\n' is dropped, and so is a '\r' that ends an unterminated last
        // line.
        std::size_t stop = end > pos && text[end - 1] == '\r' ? end - 1 : end;
        doc.lines_.push_back(Classify(text.substr(pos, stop - pos)));
        // Overwritten on each pass, so it ends up describing the last line; empty input adds no
        // lines and leaves the default true.
        doc.lastLineEnded_ = lf != text.npos;
        // Skips the '\n'; for "a\n" this reaches the end, so no empty trailing line is added.
        pos = end + 1;
    }
    return doc;
}

// Blank and ';' lines stay Other. A header runs to the last ']', so "[a]b]" names section "a]b",
// "[]" is a section with an empty name, and "[" without ']' is Other.
IniDocument::Line IniDocument::Classify(std::string text) {
    Line line;
    line.text = std::move(text);
    std::string_view body = Trim(line.text);
    if (body.empty() || body.front() == ';') return line;
    if (body.front() == '[') {
        std::size_t close = body.rfind(']');
        if (close == 0 || close == body.npos) return line;
        line.kind = Kind::Section;
        line.name = Trim(body.substr(1, close - 1));
        return line;
    }
    // The split is at the first '=', so "k=a=b" has key "k" and value "a=b"; a line with nothing
    // before '=' stays Other.
    std::size_t eq = line.text.find('=');
    if (eq == line.text.npos) return line;
    std::string_view key = Trim(std::string_view(line.text).substr(0, eq));
    if (key.empty()) return line;
    line.kind = Kind::Key;
    line.name = key;
    // The position after '=' and any spaces or tabs, e.g. 7 in "Name = old"; Set keeps everything
    // before it.
    std::size_t valueStart = line.text.find_first_not_of(" \t", eq + 1);
    line.valueStart = valueStart == line.text.npos ? line.text.size() : valueStart;
    line.value = Trim(std::string_view(line.text).substr(eq + 1));
    return line;
}

std::string IniDocument::Serialize() const {
    std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i].text;
        // Every line gets a line end except the last, which gets one only when it had one when
        // parsed or a line was inserted after it.
        if (i + 1 < lines_.size() || lastLineEnded_) text += eol;
    }
    switch (encoding_) {
        case TextEncoding::Utf8:
            return text;
        case TextEncoding::Utf8Bom:
            return "\xEF\xBB\xBF" + text;
        case TextEncoding::Utf16Le:
            return "\xFF\xFE" + EncodeUtf16(Utf8ToUtf16(text), false);
        case TextEncoding::Utf16Be:
            return "\xFE\xFF" + EncodeUtf16(Utf8ToUtf16(text), true);
    }
    // Reached only for a value outside the four encodings.
    return text;
}

std::optional<std::size_t> IniDocument::FindSection(std::string_view section) const {
    // Header names are already trimmed, so only the query needs trimming; the first matching
    // header wins.
    section = Trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && EqualsNoCase(lines_[i].name, section)) return i;
    return std::nullopt;
}

// Returns the index of the next header or the line count. Lines before the first header belong to
// no section.
std::size_t IniDocument::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    std::optional<std::size_t> header = FindSection(section);
    if (!header) return std::nullopt;
    key = Trim(key);
    // Only the first section of that name is searched, and the first matching key in it wins.
    for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i)
        if (lines_[i].kind == Kind::Key && EqualsNoCase(lines_[i].name, key)) return lines_[i].value;
    return std::nullopt;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    std::optional<std::size_t> header = FindSection(section);
    if (!header) return keys;
    for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
        if (lines_[i].kind != Kind::Key) continue;
        bool seen = false;
        // Duplicates are found case-insensitively, keeping the spelling of the first occurrence.
        for (const std::string& k : keys) seen = seen || EqualsNoCase(k, lines_[i].name);
        if (!seen) keys.push_back(lines_[i].name);
    }
    return keys;
}

void IniDocument::InsertLine(std::size_t at, std::string text) {
    // A line added after an unterminated last line ends it.
    if (at == lines_.size()) lastLineEnded_ = true;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Classify(std::move(text)));
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    std::optional<std::size_t> header = FindSection(section);
    if (!header) {
        // A missing section is appended as a header at the end of the file, and its index is the
        // new last line.
        InsertLine(lines_.size(), "[" + std::string(section) + "]");
        header = lines_.size() - 1;
    }
    // Moves past each key line, so a new key follows the section's last key and comes before
    // comments or blank lines after it: with "[S]", "a=1", ";c", "b=2", "" it goes after "b=2".
    std::size_t insertAt = *header + 1;
    for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
        Line& line = lines_[i];
        if (line.kind != Kind::Key) continue;
        if (EqualsNoCase(line.name, key)) {
            // Keep the key's spelling and the blanks around '='.
            line = Classify(line.text.substr(0, line.valueStart) + std::string(value));
            return;
        }
        insertAt = i + 1;
    }
    InsertLine(insertAt, std::string(key) + "=" + std::string(value));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    bool removed = false;
    bool inSection = false;
    // Walks the whole file so that keys in later sections of the same name are removed too; after
    // an erase the index stays put to check the line that moved into place.
    for (std::size_t i = 0; i < lines_.size();) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) inSection = EqualsNoCase(line.name, section);
        if (inSection && line.kind == Kind::Key && EqualsNoCase(line.name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

bool IniDocument::RemoveSection(std::string_view section) {
    bool removed = false;
    // Each pass erases the first matching header through the line before the next header, then
    // searches again until no header of that name is left.
    while (std::optional<std::size_t> header = FindSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*header)));
        removed = true;
    }
    return removed;
}

}  // namespace care::platform
