/*
 * Keeps a table of drive numbers in a file shared between processes. UpdateDriveNumberTable locks
 * the file, Parse reads its lines, and AssignDriveNumbers keeps the numbers of devices still
 * present and gives new ones the lowest free numbers. Format writes the table back only when the
 * text has changed. Escape and Unescape let any key survive the tab-and-newline line format, and
 * each failure along the way falls back to numbering from an empty table.
 */
#include "platform/storage/drive_numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace care::platform {

namespace {

// Keys are written one per line as "<number>\t<key>"; tab, newline, CR and
// '%' in a key are written as %XX so that any path survives.
std::string Escape(const std::string& key) {
    std::string out;
    for (const char c : key) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            // Example: a tab (0x09) becomes %09 and '%' itself becomes %25, so Unescape can tell
            // an escaped byte from a literal one.
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0x0F];
            out += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it, or too close to the end, is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<NumberedDevice> Parse(const std::string& text) {
    std::vector<NumberedDevice> table;
    std::set<uint32_t> numbers;
    std::set<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        // Skips lines with no tab or an empty number, and lines whose number is longer than three
        // characters or not all digits.
        if (tab == 0 || tab == std::string::npos || tab > 3) continue;
        if (!std::all_of(line.begin(), line.begin() + static_cast<long>(tab), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        try {
            NumberedDevice d{static_cast<uint32_t>(std::stoul(line.substr(0, tab))), Unescape(line.substr(tab + 1))};
            // A damaged table never gives one number or one device twice.
            if (numbers.insert(d.number).second && keys.insert(d.key).second) table.push_back(std::move(d));
        } catch (const std::exception&) {
        }
    }
    return table;
}

std::string Format(const std::vector<NumberedDevice>& table) {
    std::string text;
    for (const auto& d : table) text += std::to_string(d.number) + "\t" + Escape(d.key) + "\n";
    return text;
}

bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buf[4096];
    for (off_t at = 0;;) {
        // Reads from offset 0 with pread, so the descriptor's position plays no part; a
        // zero-length read ends the text.
        const ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace

std::vector<NumberedDevice> AssignDriveNumbers(const std::vector<NumberedDevice>& table,
                                               const std::vector<std::string>& present) {
    const std::set<std::string> here(present.begin(), present.end());
    std::vector<NumberedDevice> out;
    std::set<uint32_t> taken;
    std::set<std::string> numbered;
    for (const auto& d : table) {
        // A table row is kept only for a present key, and when the table repeats a number or a key
        // only the first row counts.
        if (!here.count(d.key) || taken.count(d.number) || numbered.count(d.key)) continue;
        out.push_back(d);
        taken.insert(d.number);
        numbered.insert(d.key);
    }
    uint32_t next = 0;
    // Example: table {0 a, 2 c} and present {c, b, d}. Row a is dropped and c keeps 2. b then
    // takes 0 and d takes 1, and the sorted result is 0 b, 1 d, 2 c.
    for (const auto& key : present) {
        // Skips keys the table already numbered and keys repeated within present.
        if (!numbered.insert(key).second) continue;
        while (taken.count(next)) ++next;
        out.push_back({next, key});
        taken.insert(next);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return out;
}

std::vector<NumberedDevice> UpdateDriveNumberTable(const std::filesystem::path& file,
                                                   const std::vector<std::string>& present) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    // Without the file, each key's number is the lowest free one in the order of present.
    if (fd < 0) return AssignDriveNumbers({}, present);
    std::vector<NumberedDevice> result;
    std::string text;
    // The exclusive lock is held from before the read until close, so the read, the assignment and
    // the rewrite form one step for every process using this file.
    if (flock(fd, LOCK_EX) == 0 && ReadAll(fd, text)) {
        result = AssignDriveNumbers(Parse(text), present);
        const std::string updated = Format(result);
        if (updated != text) {
            // One small write; a reader holds the same lock.
            if (ftruncate(fd, 0) != 0 || pwrite(fd, updated.data(), updated.size(), 0) != static_cast<ssize_t>(updated.size()))
                (void)ftruncate(fd, 0);
        }
    } else {
        // When locking or reading fails the file is left untouched.
        result = AssignDriveNumbers({}, present);
    }
    ::close(fd);   // releases the lock
    return result;
}

}  // namespace care::platform
