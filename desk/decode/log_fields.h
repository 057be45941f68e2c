// The fields of the device logs shown by the log viewer: the General (01h),
// Temperature (05h) and Solid State (07h) pages of the Device Statistics
// log (04h) and the SCT temperature history table, each a fixed table of
// byte ranges and bit ranges over a 512-byte page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desk/decode/text_lookup.h"

namespace care::desk {

inline constexpr std::size_t kLogPageBytes = 512;

// One row of a log page's table. Bytes as printed in the Byte column, bits
// as printed in the Bit column.
struct _LOG_FIELD {
    int32_t firstByte;
    int32_t lastByte;   // 0: the single byte at firstByte
    int32_t lowBit;     // the value is shifted right by it
    int32_t highBit;    // (high - low + 1) / 8 bytes are shown
};
static_assert(sizeof(_LOG_FIELD) == 16);

// Page kinds of the viewer's log pages, in page order.
enum class LogPageKind { GeneralStatistics = 0, TemperatureStatistics = 1, SolidStateStatistics = 2, SelfTest = 3,
                         SctHistory = 4 };
inline constexpr int kLogPageKinds = 5;

// The statistics pages the viewer shows, with the position each must sit at
// in log 04h.
inline constexpr std::array<uint8_t, 3> kStatisticsPageNumbers = {0x01, 0x05, 0x07};

// Bytes first..last (at most eight, inside the page) as a little-endian
// value, shifted right by the low bit.
uint64_t GetLogFieldValue(std::span<const uint8_t, kLogPageBytes> page, const _LOG_FIELD& field);

// The row table and the first description id of a table kind (not SelfTest).
std::span<const _LOG_FIELD> LogFieldTable(LogPageKind kind);
uint32_t LogDescriptionBase(LogPageKind kind);

// The rows a page of `kind` shows: four cells (Byte, Bit, Description,
// Value(Hex)) for the tables, seven (Byte, entry, subcommand, execution
// status, life timestamp, failure checkpoint, failing LBA) for the
// self-test log.
std::vector<std::vector<std::string>> BuildLogRows(LogPageKind kind, std::span<const uint8_t, kLogPageBytes> page,
                                                   const TextLookup& text);

// The statistics pages found in log 04h as received (`log` holds whole
// 512-byte pages): for each of kStatisticsPageNumbers, the page's 512 bytes
// when that page sits at its own position. A page with a zero revision word
// is located by its header inside the first 100 bytes, within the data
// received; a page whose header is not found counts as no page.
std::array<std::optional<std::array<uint8_t, kLogPageBytes>>, 3> FindStatisticsPages(std::span<const uint8_t> log);

}  // namespace care::desk
