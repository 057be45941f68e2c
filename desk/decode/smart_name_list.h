// The SMART attribute names of the drive-list settings file: section [DRV]
// of "ZelStoDrv.ini" holds one list for hard disks ("HDDSName%02d") and one
// per firmware family ("FWName%02d%03d"). Each value is the 70-byte record
// below, every byte exclusive-ORed with kNameListKey and written as two
// hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace care::desk {

#pragma pack(push, 1)
struct _SMART_TABLE {
    uint8_t id;
    int32_t hide;        // non-zero: the attribute is not listed
    char name[63];       // ANSI, NUL-terminated when shorter than the field
    uint16_t extra;      // kept as stored; the views do not use it
};
#pragma pack(pop)

static_assert(sizeof(_SMART_TABLE) == 70);
static_assert(offsetof(_SMART_TABLE, hide) == 1);
static_assert(offsetof(_SMART_TABLE, name) == 5);
static_assert(offsetof(_SMART_TABLE, extra) == 68);

using SmartNameTable = std::vector<_SMART_TABLE>;

// The program's one-byte scrambling key; the list writer uses the same.
inline constexpr uint8_t kNameListKey = 0xA7;
// Keys hold two-digit families and three-digit entry numbers.
inline constexpr int kMaxNameFamily = 99;
inline constexpr int kMaxNameEntry = 999;

// The name of a record, bounded by its field: a name that fills all 63
// bytes without a terminator ends at the field's end.
std::string SmartName(const _SMART_TABLE& record);

// One stored value decoded: pairs read as "%02X" (the hexadecimal digits at
// the start of the pair; none gives 0), missing pairs as 0, then the key.
_SMART_TABLE DecodeNameRecord(std::string_view hex);

// Append the hard-disk list, or the list of firmware family `family`, of
// `file` to `table`, entry 0 on until the first missing or empty key. A
// missing file or a family outside 0-99 appends nothing. Both report
// success, as the callers expect.
bool LoadHddNameList(const std::filesystem::path& file, SmartNameTable& table);
bool LoadFwNameList(const std::filesystem::path& file, int family, SmartNameTable& table);

// The same over "ZelStoDrv.ini" beside the running program.
bool LoadHddNameList(SmartNameTable& table);
bool LoadFwNameList(int family, SmartNameTable& table);

// The names of a drive's attributes: the hard-disk list for a rotating
// drive, else the list of its firmware family.
SmartNameTable LoadDriveNameList(bool rotating, int firmwareEntry);

}  // namespace care::desk
