#include "platform/settings/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <system_error>

#include "platform/settings/atomic_file.h"
#include "platform/settings/file_lock.h"
#include "platform/settings/ini_document.h"
#include "platform/settings/parsed_file_cache.h"

namespace care::platform {

namespace {

// Matching quotes around a value are not part of it.
std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Length in bytes of the UTF-8 sequence starting at s[i] and the UTF-16
// code units it stands for. A byte that starts no valid sequence counts as
// one unit on its own.
std::pair<std::size_t, std::size_t> NextCharacter(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (length == 0 || i + length > s.size()) return {1, 1};
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return {1, 1};
    return {length, length == 4 ? 2 : 1};
}

// At most maxChars - 1 UTF-16 code units (the caller's terminator takes the
// last place), cut only between characters.
std::string Truncate(std::string_view s, std::size_t maxChars) {
    if (maxChars == 0) return {};
    std::size_t room = maxChars - 1;
    std::size_t i = 0;
    while (i < s.size()) {
        auto [bytes, units] = NextCharacter(s, i);
        if (units > room) break;
        room -= units;
        i += bytes;
    }
    return std::string(s.substr(0, i));
}

// Mode a newly created file gets, as open(2) with 0666 would give it.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0644;
}

// Read-modify-write of the file under a lock on its folder, so two writers of
// the same file do not lose each other's change. `change` returns whether it
// changed the document.
bool Update(const std::filesystem::path& path, bool createIfMissing, const std::function<bool(IniDocument&)>& change) {
    // Renaming over a symbolic link would replace the link; write its target.
    std::filesystem::path file = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        file = std::filesystem::canonical(path, ec);
        if (ec) return false;
    }

    FileLock lock;
    (void)lock.LockDirectory(file.parent_path());  // without it writers may race, but still write whole files

    std::string bytes;
    int err = ReadWholeFile(file, bytes);
    if (err == ENOENT && !createIfMissing) return true;  // nothing to remove
    if (err != 0 && err != ENOENT) return false;

    IniDocument doc = IniDocument::Parse(bytes);
    if (!change(doc)) return true;
    std::string updated = doc.Serialize();
    if (err == 0 && updated == bytes) return true;

    FileAttributes attrs;
    struct stat st {};
    if (err == 0 && ::stat(file.c_str(), &st) == 0) {
        attrs.mode = st.st_mode & 07777;
        attrs.owner = st.st_uid;
        attrs.group = st.st_gid;
    } else {
        attrs.mode = NewFileMode();
    }
    return ReplaceFileAtomically(file, updated, attrs) == 0;
}

}  // namespace

ProfileSnapshot ProfileSnapshot::Load(const std::filesystem::path& file) {
    // Parsed once per version of the file, for every reader of the process.
    static ParsedFileCache<IniDocument> cache(
        [](const std::string& bytes) { return std::make_shared<const IniDocument>(IniDocument::Parse(bytes)); });
    ProfileSnapshot snapshot;
    snapshot.doc_ = cache.Get(file);
    return snapshot;
}

std::string ProfileSnapshot::String(std::string_view section, std::string_view key, std::string_view def,
                                    std::size_t maxChars) const {
    if (maxChars == 0) return {};
    if (doc_)
        if (std::optional<std::string> value = doc_->Find(section, key)) return Truncate(StripQuotes(*value), maxChars);
    // Trailing blanks of the default are dropped (a private-profile rule).
    std::size_t end = def.find_last_not_of(' ');
    return Truncate(def.substr(0, end == def.npos ? 0 : end + 1), maxChars);
}

int32_t ProfileSnapshot::Int(std::string_view section, std::string_view key, int32_t def) const {
    if (!doc_) return def;
    std::optional<std::string> value = doc_->Find(section, key);
    // An empty value reads as missing.
    if (!value || StripQuotes(*value).empty()) return def;
    return ParseProfileInt(StripQuotes(*value));
}

std::vector<std::string> ProfileSnapshot::Keys(std::string_view section) const {
    return doc_ ? doc_->Keys(section) : std::vector<std::string>{};
}

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::string_view def, std::size_t maxChars) {
    return ProfileSnapshot::Load(file).String(section, key, def, maxChars);
}

int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                       int32_t def) {
    return ProfileSnapshot::Load(file).Int(section, key, def);
}

std::vector<std::string> ReadProfileKeys(const std::filesystem::path& file, std::string_view section) {
    return ProfileSnapshot::Load(file).Keys(section);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (!IniDocument::IsValidSectionName(section) || !IniDocument::IsValidKeyName(key) ||
        !IniDocument::IsValidValue(value))
        return false;
    return Update(file, true, [&](IniDocument& doc) {
        doc.Set(section, key, value);
        return true;
    });
}

bool DeleteProfileEntry(const std::filesystem::path& file, std::string_view section, std::string_view key) {
    if (IniDocument::Trim(section).empty()) return false;
    return Update(file, false, [&](IniDocument& doc) {
        return key.empty() ? doc.RemoveSection(section) : doc.RemoveKey(section, key);
    });
}

int32_t ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Unsigned arithmetic: an overflowing number wraps as the original's does.
    uint32_t result = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                         : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                : 99;
        if (digit >= base) break;
        result = result * base + digit;
    }
    return static_cast<int32_t>(negative ? 0u - result : result);
}

}  // namespace care::platform
