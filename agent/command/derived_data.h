// Readers of what drives report about their health, temperature and
// security features: each takes the bytes a drive returned (a span that
// carries its own length) and never a device, so captured answers can be fed
// to it. Every walk stays inside the span it is given, whatever lengths or
// counts the data claims.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "agent/command/sct_temp_history.h"

namespace care {

// Log addresses.
inline constexpr uint8_t kLogDirectory = 0x00;
inline constexpr uint8_t kLogDeviceStatistics = 0x04;
inline constexpr uint8_t kLogSctStatus = 0xE0;  // SCT command / status
inline constexpr uint8_t kLogSctData = 0xE1;    // SCT data transfer

// Device Statistics page of the solid-state statistics (Percentage Used
// Endurance Indicator at byte 8 of the page).
inline constexpr uint8_t kStatisticsSolidStatePage = 7;

// SMART attributes that the life value reads.
inline constexpr uint8_t kAttrFailing = 0xA7;     // raw byte 0 non-zero: the drive is failing
inline constexpr uint8_t kAttrWear = 0xAD;        // current value: 200 new, falling with wear
inline constexpr int32_t kLifeFailing = 256;      // life value of a failing drive
inline constexpr int32_t kLifeMax = 255;          // life value of a worn-out drive

// Security protocols of TRUSTED RECEIVE.
inline constexpr uint8_t kSecurityProtocolTcg = 0x01;   // TCG, ComID 0001h = level 0 discovery

// IEEE 1667 silo flags, by silo type.
inline constexpr int32_t kSiloType0100 = 0x1;  // probe silo
inline constexpr int32_t kSiloType0101 = 0x2;
inline constexpr int32_t kSiloType0102 = 0x4;
inline constexpr int32_t kSiloType0104 = 0x8;

// TCG levels.
inline constexpr int kTcgNone = 0;
inline constexpr int kTcgOpal1 = 1;
inline constexpr int kTcgOpal2 = 2;

// Pages of log `log` in a log directory (the 16-bit entry at byte 2 x log);
// 0 when the directory is too short to hold it.
uint16_t LogDirectoryPages(std::span<const uint8_t> directory, uint8_t log);

// Current temperature of an SCT status page (byte 200, signed); none when
// the page reports 80h or is too short.
std::optional<int8_t> SctStatusTemperature(std::span<const uint8_t> status);

// Percentage Used Endurance Indicator from the pages of log 04h read from
// page 0: the eighth page (index 7) when its header names page 7. Each page
// header is found at the first non-zero word of the page.
std::optional<uint8_t> FindPercentageUsed(std::span<const uint8_t> statistics);

// What the life value takes from a SMART READ DATA block (30 entries of 12
// bytes from byte 2).
struct LifeAttributes {
    uint8_t failingRaw = 0;              // raw byte 0 of A7h; 0 when absent
    std::optional<uint8_t> wearCurrent;  // current value of ADh (read for solid-state drives only)
};
LifeAttributes ScanLifeAttributes(std::span<const uint8_t> smartData, bool solidState);

// Life value from the current value c of ADh: (200 - c) x 2.13, truncated,
// at most 255; none for c above 200.
std::optional<int32_t> LifeValueFromWear(uint8_t current);

// SCT command that selects the temperature history table for reading:
// action 5 (data table), function 1 (read), table 2.
std::array<uint8_t, 512> SctTempHistoryCommand();

// A history table's limits and interval are valid unless one of the four
// limit bytes is 80h.
bool SctHistoryLimitsValid(const _SCT_TEMP_HISTORY& history);

// Silo flags of an IEEE 1667 probe answer: byte 7 must be 1; the length at
// bytes 12-13 (big-endian) gives (L - 1) / 36 + 1 descriptors of 36 bytes
// from byte 42, each with its big-endian 32-bit silo type first.
// Descriptors that do not lie wholly inside `answer` are not read.
int32_t ParseIeee1667Silos(std::span<const uint8_t> answer);

// TCG level of a level 0 discovery answer: feature descriptors from byte 48
// (big-endian code, length at byte 3, next descriptor length + 4 further);
// 0203h gives Opal 2 at once, 0200h Opal 1, code 0 ends the walk. Only
// descriptor headers wholly inside `discovery` are read.
int ParseTcgOpalLevel(std::span<const uint8_t> discovery);

}  // namespace care
