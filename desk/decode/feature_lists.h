// The two feature lists of the drive information tab: which interface
// features the drive supports (list 1) and which it supports and has
// enabled (list 2), as bit masks over their rows, from IDENTIFY words; and
// the tooltips of list 1's Trusted Computing and IEEE 1667 rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace care::desk {

inline constexpr int kFeatureList1Rows = 7;
inline constexpr int kFeatureList2Rows = 8;

// Row r of each list: its name is string nameId + r, its explanation
// explanationId + r.
inline constexpr uint32_t kFeatureList1NameId = 3060, kFeatureList1ExplanationId = 3070;
inline constexpr uint32_t kFeatureList2NameId = 3080, kFeatureList2ExplanationId = 3090;

// Rows of list 1 that carry a tooltip.
inline constexpr int kTrustedComputingRow = 4;
inline constexpr int kIeee1667Row = 6;

struct FeatureMasks {
    uint32_t supported1 = 0;   // bit r: row r of list 1 supported
    uint32_t supported2 = 0;   // bit r: row r of list 2 supported
    uint32_t enabled2 = 0;     // bit r: row r of list 2 enabled
};

// The masks of a drive's IDENTIFY data.
FeatureMasks ReadFeatureMasks(std::span<const uint8_t, 512> identify);

// The status column of list 2: "Enabled", "Disabled" or "---".
enum class FeatureStatus { Unsupported, Disabled, Enabled };
FeatureStatus StatusOf(const FeatureMasks& masks, int row);

// String ids of "Enabled" and "Disabled"; "---" is a fixed text.
inline constexpr uint32_t kEnabledStringId = 631, kDisabledStringId = 630;

// The tooltip of row 4: "Opal SSC V1.00", or "V2.00" when the TCG level has
// bit value 2; 0 for a drive without TCG support.
uint32_t TcgTipStringId(int32_t tcgLevel);

// The tooltip of row 6: the names of the silos the drive offers, in bit
// order (probe, certificate authentication, password, TCG storage); empty
// for none. The view joins them with " / ".
std::vector<uint32_t> SiloTipStringIds(int32_t silos);

}  // namespace care::desk
