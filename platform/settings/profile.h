// Settings files (INI) read and written by the rules of the private-profile
// functions: case-insensitive sections and keys, values trimmed of blanks,
// the default when the file, section or key is missing, results truncated to
// the caller's size, lenient integers. Files may be UTF-8 (with or without
// BOM) or UTF-16LE/BE with BOM. Writes replace the file atomically.
//
// platform/settings/ stands in for the private-profile and registry
// functions: INI files (here), the two registry hives (registry.h), the
// suite's machine-wide locations (locations.h) and text encodings. Readers
// parse a file once per version of it (parsed_file_cache.h). It stands on
// nothing else of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace care::platform {

class IniDocument;

// One reading of a settings file, for callers that look up many keys: the
// same rules as the functions below, without parsing the file per key.
class ProfileSnapshot {
public:
    static ProfileSnapshot Load(const std::filesystem::path& file);

    std::string String(std::string_view section, std::string_view key, std::string_view def,
                       std::size_t maxChars = 4096) const;
    int32_t Int(std::string_view section, std::string_view key, int32_t def) const;
    std::vector<std::string> Keys(std::string_view section) const;

private:
    std::shared_ptr<const IniDocument> doc_;   // null when the file cannot be read
};

// The value of [section] key, or `def`. At most `maxChars - 1` characters
// are returned (the caller's buffer holds a terminator), counted in UTF-16
// code units as the original does; maxChars 0 returns "".
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::string_view def, std::size_t maxChars = 4096);

// Leading blanks, optional sign, decimal digits up to the first non-digit;
// "0x" hexadecimal; anything else 0. `def` when the key is missing.
int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                       int32_t def);

// Keys of a section in file order (first occurrence of each); empty when missing.
std::vector<std::string> ReadProfileKeys(const std::filesystem::path& file, std::string_view section);

// Sets [section] key=value, creating the file or section when needed. The
// file is rewritten through a temporary file, fsync and rename, so a reader
// sees either the old or the new file. UTF-8 output keeps the input's BOM.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes a key, or the whole section when key is empty.
bool DeleteProfileEntry(const std::filesystem::path& file, std::string_view section, std::string_view key);

// Parses an integer by the lenient rule of ReadProfileInt.
int32_t ParseProfileInt(std::string_view text);

}  // namespace care::platform
