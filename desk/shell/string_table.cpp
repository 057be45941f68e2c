/*
 * Parses string tables of id-tab-text lines into a map, builds a program's table from its
 * compiled-in text overlaid by its language file, and fills %s placeholders. ForProgram merges the
 * built-in text first and the file second, so the file's entries replace the built-in ones.
 */
#include "desk/shell/string_table.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/language_library.h"

namespace care::desk {

namespace {

// Language files are small; anything larger is not one.
constexpr std::size_t kMaxLanguageFileBytes = 4 * 1024 * 1024;

std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash takes the next character: n, r and t become control characters and any other
        // stands for itself ("\\\\" gives one backslash). A backslash at the very end is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

}  // namespace

void StringTable::Merge(std::string_view text) {
    // A UTF-8 byte order mark is dropped so the first line's id still parses.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its '\n'.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines ending in CRLF lose the '\r' as well.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string_view::npos) continue;
        uint32_t id = 0;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + tab, id);
        // The whole field before the tab must be digits: "12x" or " 12" are skipped, and an id too
        // large for 32 bits fails with out_of_range and is skipped.
        if (ec != std::errc() || ptr != line.data() + tab) continue;
        // A repeated id overwrites the earlier text.
        entries_[id] = Unescape(line.substr(tab + 1));
    }
}

std::string StringTable::Get(uint32_t id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? std::string() : it->second;
}

StringTable StringTable::ForProgram(std::string_view builtIn) {
    StringTable table;
    table.Merge(builtIn);
    if (const auto file = LoadLanguageDll()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(*file, ec);
        // A file whose size cannot be read, or that is too large, is ignored and the built-in
        // strings stand.
        if (!ec && size <= kMaxLanguageFileBytes) {
            std::string data(size, '\0');
            std::ifstream in(*file, std::ios::binary);
            in.read(data.data(), static_cast<std::streamsize>(size));
            // The text is cut to what was actually read, in case the file shrank after its size
            // was taken.
            data.resize(static_cast<std::size_t>(in.gcount()));
            table.Merge(data);
        }
    }
    return table;
}

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            // Missing arguments give nothing: "%s and %s" with only "a" gives "a and ". Extra
            // arguments are ignored.
            if (next != args.end()) out += *next++;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace care::desk
