/*
 * Reads the SMART attribute name lists from the drive-list settings file. LoadList reads keys in
 * the drive-list section from entry 0 upward, decodes each hex value into a packed record with
 * DecodeNameRecord, and appends it, stopping at the first empty value. Only the key format
 * separates the hard-disk list from the per-family firmware lists. LoadDriveNameList picks one of
 * the two by the drive's kind.
 */
#include "desk/decode/smart_name_list.h"

#include <cstdio>
#include <cstring>

#include "common/drive_list.h"
#include "platform/settings/profile.h"

namespace care::desk {

namespace {

// The value buffer of one key: 512 characters with its terminator.
constexpr std::size_t kValueChars = 512;

// The value of one hexadecimal digit, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Entries in key order; `keyFor` writes the key of entry n.
template <class KeyFor>
bool LoadList(const std::filesystem::path& file, SmartNameTable& table, KeyFor keyFor) {
    std::error_code ec;
    // With no file the function appends nothing and still reports success; an error while checking
    // also counts as no file.
    if (!std::filesystem::exists(file, ec)) return true;
    const auto profile = platform::ProfileSnapshot::Load(file);
    // Reads at most entries 0 to 999. A gap ends the list, so entries after a missing one are
    // never read.
    for (int n = 0; n <= kMaxNameEntry; ++n) {
        char key[16];
        keyFor(key, sizeof key, n);
        // The empty default is what makes a missing key end the list.
        const std::string value = profile.String(kDriveListSection, key, "", kValueChars);
        if (value.empty()) break;
        table.push_back(DecodeNameRecord(value));
    }
    return true;
}

}  // namespace

std::string SmartName(const _SMART_TABLE& record) {
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

_SMART_TABLE DecodeNameRecord(std::string_view hex) {
    uint8_t bytes[sizeof(_SMART_TABLE)] = {};
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        int value = 0;
        // Each pair is read up to its first non-hex character: "3z" gives 3, while "zz" or a
        // missing pair gives 0. The result is then XORed with the key.
        for (std::size_t k = 2 * i; k < 2 * i + 2 && k < hex.size(); ++k) {
            const int d = HexDigit(hex[k]);
            if (d < 0) break;
            value = value * 16 + d;
        }
        bytes[i] = static_cast<uint8_t>(value ^ kNameListKey);
    }
    _SMART_TABLE record;
    // Copying into the packed record fills id, hide, name and extra from byte offsets 0, 1, 5 and
    // 68.
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

bool LoadHddNameList(const std::filesystem::path& file, SmartNameTable& table) {
    return LoadList(file, table, [](char* key, std::size_t size, int n) { std::snprintf(key, size, "HDDSName%02d", n); });
}

bool LoadFwNameList(const std::filesystem::path& file, int family, SmartNameTable& table) {
    if (family < 0 || family > kMaxNameFamily) return true;
    return LoadList(file, table, [family](char* key, std::size_t size, int n) {
        std::snprintf(key, size, "FWName%02d%03d", family, n);
    });
}

bool LoadHddNameList(SmartNameTable& table) { return LoadHddNameList(DriveListPath(), table); }
bool LoadFwNameList(int family, SmartNameTable& table) { return LoadFwNameList(DriveListPath(), family, table); }

SmartNameTable LoadDriveNameList(bool rotating, int firmwareEntry) {
    SmartNameTable table;
    if (rotating)
        LoadHddNameList(table);
    else
        LoadFwNameList(firmwareEntry, table);
    return table;
}

}  // namespace care::desk
