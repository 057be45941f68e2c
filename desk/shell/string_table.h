// The strings of a user program: a compiled-in table, overridden entry by
// entry by the program's language file. Both use one text format: a line
// "<id><TAB><text>", where the text may hold \n, \r, \t and \\ escapes; blank
// lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace care::desk {

// The language tag of the strings in force ("ENG", "JPN", ...).
inline constexpr uint32_t kLanguageTagId = 3160;

class StringTable {
public:
    // Adds the entries of `text`, replacing entries with the same id. Lines
    // that are not entries are skipped.
    void Merge(std::string_view text);
    // Empty when the id is unknown.
    std::string Get(uint32_t id) const;

    // The compiled-in table `builtIn`, merged with its language file
    // beside the running program when there is one.
    static StringTable ForProgram(std::string_view builtIn);

private:
    std::map<uint32_t, std::string> entries_;
};

// Replaces each %s of `format`, in order, with the next argument; "%%" gives
// '%'. Any other '%' stays as it is. The format may come from a language
// file, so it never reaches printf.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace care::desk
