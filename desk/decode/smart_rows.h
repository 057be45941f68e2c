// The rows of the SMART attribute list, from the SMART READ DATA and SMART
// READ THRESHOLDS pages: 30 slots of 12 bytes from byte 2 in each, the
// threshold of data slot i in byte 1 of threshold slot i.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desk/decode/smart_name_list.h"

namespace care::desk {

inline constexpr std::size_t kSmartSlots = 30;
inline constexpr std::size_t kSmartSlotBytes = 12;
inline constexpr std::size_t kSmartFirstSlot = 2;
inline constexpr char kUnknownAttribute[] = "Unknown Attribute";

// Slot bytes 5-10 as a 48-bit little-endian value.
uint64_t GetSmartRawValue(std::span<const uint8_t, kSmartSlotBytes> slot);

struct SmartLookup {
    _SMART_TABLE record{};
    bool notFound = false;
    int result = 1;   // 0: the attribute is hidden, not listed
};

// The first record with the id; not found gives {id, 0, unknownName}.
SmartLookup LookupSmartAttribute(const SmartNameTable& table, uint8_t id, std::string_view unknownName = kUnknownAttribute);

struct SmartRow {
    uint8_t id = 0;
    bool warning = false;               // pre-failure and current below its threshold
    std::array<std::string, 6> cells;   // id, name, value, worst, threshold, raw
};

// One row per listed slot, in slot order; hidden attributes only with
// `listHidden` (the system report lists every slot in use).
std::vector<SmartRow> BuildSmartRows(std::span<const uint8_t, 512> data, std::span<const uint8_t, 512> thresholds,
                                     const SmartNameTable& names, std::string_view unknownName = kUnknownAttribute,
                                     bool listHidden = false);

}  // namespace care::desk
