#include "planner/log_file.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <span>

#include "common/packed_field.h"
#include "planner/log_names.h"
#include "planner/store_results.h"
#include "platform/settings/ini_document.h"
#include "platform/settings/profile.h"
#include "platform/settings/text.h"
#include "platform/system/os_file.h"

namespace care::planner {

namespace {

// Missing Letter, Result or Function read as this value.
constexpr int32_t kMissing = 0xFFFF;
constexpr std::size_t kPathChars = sizeof(_SSDLOG_INFO::Path) / sizeof(char16_t);

// Text of a char field up to its first zero (or its end when it has none).
std::string_view FieldText(std::span<const char> field) {
    return std::string_view(field.data(), strnlen(field.data(), field.size()));
}

// Copies text into a zero-terminated char field, cut between UTF-8
// characters when it is too long.
void CopyToCharField(std::span<char> field, std::string_view text) {
    std::size_t n = std::min(text.size(), field.size() - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memset(field.data(), 0, field.size());
    std::memcpy(field.data(), text.data(), n);
}

// The path as the entry's path field holds it; nullopt when it does not fit
// whole (a cut path could name another file, which a removal would delete).
std::optional<std::u16string> PathFieldText(const std::filesystem::path& file) {
    std::u16string text = platform::Utf8ToUtf16(file.string());
    if (text.size() >= kPathChars) return std::nullopt;
    return text;
}

// The file's content: every key in the order the entry is written.
std::string LogFileText(const _SSDLOG_INFO& info) {
    platform::IniDocument doc;
    auto set = [&](const char* key, std::string_view value) { doc.Set(kLogSection, key, LogValueText(value)); };
    set("Model", FieldText(info.Model));
    set("Serial", FieldText(info.Serial));
    set("Date", FieldText(info.Date));
    set("Friendly", FieldText(info.Friendly));
    set("UseFriendly", std::to_string(info.UseFriendly));
    set("Letter", std::to_string(info.Letter));
    set("Result", std::to_string(info.Result));
    set("Function", std::to_string(info.Function));
    return doc.Serialize();
}

}  // namespace

std::string LogValueText(std::string_view text) {
    std::string value(text);
    for (char& c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return value;
}

std::optional<LogEntry> ReadLogFile(const std::filesystem::path& file) {
    // Opened once without following links and checked to be a regular file
    // (a FIFO would block the scan); the reads below go through this very
    // descriptor, so the file cannot be swapped in between.
    const platform::OsFile opened = platform::OsFile::OpenRegularForReading(file);
    if (!opened.IsOpen()) return std::nullopt;
    const std::filesystem::path view = opened.ViewPath();

    std::optional<std::u16string> pathText = PathFieldText(file);
    if (!pathText) return std::nullopt;

    LogEntry entry;
    entry.file = file;
    _SSDLOG_INFO& info = entry.info;
    StorePackedText(info, &_SSDLOG_INFO::Path, *pathText);

    // Each text is read into a buffer of its field's size.
    auto text = [&](const char* key, std::span<char> field) {
        CopyToCharField(field, platform::ReadProfileString(view, kLogSection, key, "", field.size()));
        return field[0] != '\0';
    };
    if (!text("Model", info.Model) || !text("Serial", info.Serial) || !text("Date", info.Date)) return std::nullopt;
    text("Friendly", info.Friendly);
    info.UseFriendly = platform::ReadProfileInt(view, kLogSection, "UseFriendly", 0);
    info.Letter = platform::ReadProfileInt(view, kLogSection, "Letter", kMissing);
    if (info.Letter == kMissing) return std::nullopt;
    info.Result = platform::ReadProfileInt(view, kLogSection, "Result", kMissing);
    if (info.Result == kMissing) return std::nullopt;
    info.Function = platform::ReadProfileInt(view, kLogSection, "Function", kMissing);
    return entry;
}

int CreateLogFile(const std::filesystem::path& folder, const std::tm& local, _SSDLOG_INFO& info) {
    if (folder.empty()) return kStoreWriteFailed;

    // The first free counter. O_EXCL also refuses a name taken by a link
    // (even a dangling one), so nothing is ever written through a link.
    std::filesystem::path file;
    platform::OsFile out;
    for (int counter = 0; !out.IsOpen(); ++counter) {
        if (counter == std::numeric_limits<int>::max()) return kStoreWriteFailed;
        file = folder / LogFileName(local, counter);
        if (!PathFieldText(file)) return kStoreWriteFailed;
        bool taken = false;
        out = platform::OsFile::CreateNew(file, &taken);
        if (!out.IsOpen() && !taken) return kStoreWriteFailed;
    }

    StorePackedText(info, &_SSDLOG_INFO::Path, *PathFieldText(file));
    CopyToCharField(info.Date, LogDateText(local));

    const bool written = out.WriteAll(LogFileText(info));
    if (!out.Close() || !written) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return kStoreWriteFailed;
    }
    return kStoreOk;
}

}  // namespace care::planner
