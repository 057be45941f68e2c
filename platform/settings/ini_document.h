// A settings (INI) file held as its lines, parsed by the private-profile
// rules: "[section]" headers (name between '[' and the last ']', trimmed),
// "key=value" lines (split at the first '=', both sides trimmed), ';'
// comments, anything else ignored. Names compare case-insensitively (ASCII);
// the first section of a name and the first key of a name in it are the ones
// that count. A change edits the lines it concerns and leaves every other
// line, the line ends and the text encoding as they were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace care::platform {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

class IniDocument {
public:
    // Decodes by the byte-order mark (UTF-8, UTF-16LE, UTF-16BE); without
    // one the bytes are taken as UTF-8.
    static IniDocument Parse(std::string_view bytes);
    // The file bytes in the encoding and line-end style that were parsed.
    // A new document is UTF-8 without BOM with LF line ends.
    std::string Serialize() const;

    // Trimmed value of the key, quotes included; nullopt when missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Keys of the section in file order, each name once.
    std::vector<std::string> Keys(std::string_view section) const;

    // Sets the first occurrence of the key, or adds it at the end of the
    // section's keys, or adds the section at the end. Names must be valid
    // (see IsValidSectionName / IsValidKeyName / IsValidValue).
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every occurrence of the key in every section of that name;
    // false when there was none.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes every section of that name with its lines; false when none.
    bool RemoveSection(std::string_view section);

    TextEncoding encoding() const { return encoding_; }

    // What the writer refuses because it would not read back as written.
    static bool IsValidSectionName(std::string_view section);
    static bool IsValidKeyName(std::string_view key);
    static bool IsValidValue(std::string_view value);

    static std::string_view Trim(std::string_view s);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text;
        Kind kind = Kind::Other;
        std::string name;            // trimmed section or key name
        std::string value;           // trimmed value of a key
        std::size_t valueStart = 0;  // where the value begins in `text`
    };

    static Line Classify(std::string text);
    std::optional<std::size_t> FindSection(std::string_view section) const;
    std::size_t SectionEnd(std::size_t header) const;
    void InsertLine(std::size_t at, std::string text);

    std::vector<Line> lines_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool crlf_ = false;
    bool lastLineEnded_ = true;  // the last line carries a line end
};

}  // namespace care::platform
