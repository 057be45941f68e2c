/*
 * Turns mountinfo text into MountEntry records. The text is split into lines, each line into
 * blank-separated fields, and the path and name fields are decoded from octal escapes. A line that
 * does not parse is dropped without failing the whole table. ReadMountTable loads the file in one
 * piece for ParseMountInfo, and MountsOfDevice filters the result by device number, keeping table
 * order.
 */
#include "platform/volumes/volume_mounts.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

namespace care::platform {

namespace {

// The kernel escapes blank, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string_view digits = s.substr(i + 1, 3);
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
            // An escape needs three octal digits with a value below 256. For example, \134 gives
            // 92, a backslash. Anything else is copied one character at a time.
            if (ec == std::errc{} && end == digits.data() + digits.size() && value < 256) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Splits on blanks only: runs of blanks collapse and no empty field is kept.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

template <typename T>
std::optional<T> Number(std::string_view s) {
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be a number. "12x", an empty string or a value beyond T's range gives
    // nullopt.
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<MountEntry> ParseLine(std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto f = Fields(line);
    // Nine is the fewest fields a line can have: six fixed ones, at least one optional field or
    // the dash, then the type and the source.
    if (f.size() < 9) return std::nullopt;
    // Optional fields start at index 6 and run up to the "-" separator. For example, with one
    // optional field the dash is at 7, the type at 8 and the source at 9.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // The type and the source must both follow the dash. A line without a dash leaves dash at
    // f.size() and is rejected here.
    if (dash + 2 >= f.size()) return std::nullopt;

    MountEntry m;
    const auto id = Number<int>(f[0]);
    const std::size_t colon = f[2].find(':');
    if (!id || colon == std::string_view::npos) return std::nullopt;
    // f[2] is major:minor, so "8:1" splits into 8 and 1, and both parts must parse.
    const auto major = Number<uint32_t>(f[2].substr(0, colon));
    const auto minor = Number<uint32_t>(f[2].substr(colon + 1));
    if (!major || !minor) return std::nullopt;
    m.mountId = *id;
    m.major = *major;
    m.minor = *minor;
    m.root = Unescape(f[3]);
    m.mountPoint = Unescape(f[4]);
    m.fsType = Unescape(f[dash + 1]);
    m.source = Unescape(f[dash + 2]);
    return m;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // A last line without a newline is still parsed, and an empty line simply fails ParseLine.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (auto m = ParseLine(line)) out.push_back(std::move(*m));
    }
    return out;
}

std::vector<MountEntry> ReadMountTable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // An unreadable file gives an empty table, the same as a file that lists no mounts.
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseMountInfo(text);
}

std::vector<MountEntry> MountsOfDevice(const std::vector<MountEntry>& table, uint32_t major, uint32_t minor) {
    std::vector<MountEntry> out;
    for (const auto& m : table)
        if (m.major == major && m.minor == minor) out.push_back(m);
    return out;
}

}  // namespace care::platform
