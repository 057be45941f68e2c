/*
 * Builds the rows of the SMART attribute list from the data and thresholds pages. Each of the 30
 * slots with a non-zero id is looked up in the name table. Hidden attributes are skipped unless
 * listHidden is set. Each row gets the id in hex, the name, the current, worst and threshold
 * values, and the 48-bit raw value.
 */
#include "desk/decode/smart_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "desk/decode/printf_text.h"

namespace care::desk {

uint64_t GetSmartRawValue(std::span<const uint8_t, kSmartSlotBytes> slot) {
    uint64_t raw = 0;
    // Byte 10 goes in first, so byte 5 ends as the lowest byte.
    for (int i = 10; i >= 5; --i) raw = (raw << 8) | slot[static_cast<std::size_t>(i)];
    return raw;
}

SmartLookup LookupSmartAttribute(const SmartNameTable& table, uint8_t id, std::string_view unknownName) {
    SmartLookup found;
    for (const auto& record : table) {
        if (record.id != id) continue;
        found.record = record;
        // The first matching record wins; a non-zero hide flag gives result 0.
        found.result = record.hide == 0 ? 1 : 0;
        return found;
    }
    found.notFound = true;
    found.record.id = id;
    // The name is cut to 62 bytes, so the zero-initialised record keeps a terminator.
    const std::size_t n = std::min(unknownName.size(), sizeof found.record.name - 1);
    std::memcpy(found.record.name, unknownName.data(), n);
    return found;
}

std::vector<SmartRow> BuildSmartRows(std::span<const uint8_t, 512> data, std::span<const uint8_t, 512> thresholds,
                                     const SmartNameTable& names, std::string_view unknownName, bool listHidden) {
    std::vector<SmartRow> rows;
    for (std::size_t s = 0; s < kSmartSlots; ++s) {
        const std::size_t at = kSmartFirstSlot + s * kSmartSlotBytes;
        const auto slot = data.subspan(at).first<kSmartSlotBytes>();
        if (slot[0] == 0) continue;
        const SmartLookup lookup = LookupSmartAttribute(names, slot[0], unknownName);
        if (lookup.result == 0 && !listHidden) continue;
        // The threshold sits at the same slot offset in the thresholds page, one byte further:
        // slot s starts at 2 + 12s, and its threshold is at 3 + 12s.
        const uint8_t current = slot[3], worst = slot[4], threshold = thresholds[at + 1];
        SmartRow row;
        row.id = slot[0];
        // Bit 0 of flag byte 1 must be set, and current must be strictly below the threshold; a
        // current value equal to it gives no warning.
        row.warning = (slot[1] & 0x01) && current < threshold;
        row.cells = {Printf("%02X", unsigned{slot[0]}), lookup.notFound ? std::string(unknownName) : SmartName(lookup.record),
                     Printf("%d", int{current}), Printf("%d", int{worst}), Printf("%d", int{threshold}),
                     Printf("%012llX", static_cast<unsigned long long>(GetSmartRawValue(slot)))};
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace care::desk
