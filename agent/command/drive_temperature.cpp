#include "agent/command/drive_temperature.h"

#include <array>
#include <cstring>

#include "agent/command/ata_logs.h"
#include "agent/command/ata_smart.h"
#include "agent/command/derived_data.h"
#include "common/result_codes.h"
#include "common/trace_point.h"

namespace care {

namespace {

constexpr std::size_t kPage = 512;
constexpr std::size_t kWord206 = 2 * 206;
constexpr uint8_t kSctCommandTransport = 0x01;  // word 206 bit 0
constexpr uint8_t kSctDataTables = 0x20;        // word 206 bit 5
constexpr std::size_t kDirectoryEntryE0 = 2 * std::size_t{kLogSctStatus};

// False only when IDENTIFY data is at hand and lacks the bit (a short block
// cannot show it).
bool IdentifyAllows(std::span<const uint8_t> identify, uint8_t bit) {
    if (identify.empty()) return true;
    return identify.size() > kWord206 && (identify[kWord206] & bit) != 0;
}

}  // namespace

int GetSctTemperature(CDriveAccess& access, std::span<const uint8_t> identify, int32_t& degrees,
                      CDriveHandle* handle) {
    if (!IdentifyAllows(identify, kSctCommandTransport)) return result::kRefused;
    std::array<uint8_t, kPage> status{};
    if (Succeeded(AtaReadSctStatus(access, status, handle))) {
        if (const auto t = SctStatusTemperature(status)) {
            degrees = *t;
            return result::kDriveOk;
        }
    }
    TracePoint();
    // Some drives answer SCT status only through the SMART log commands, and
    // only when their log directory lists exactly one page of it.
    std::array<uint8_t, kPage> directory{};
    if (!Succeeded(AtaSmartRead(access, directory, kSmartReadLog, kLogDirectory, handle)) ||
        directory[kDirectoryEntryE0] != 1)
        return result::kRefused;
    TracePoint();
    status.fill(0);
    if (!Succeeded(AtaSmartRead(access, status, kSmartReadLog, kLogSctStatus, handle))) return result::kRefused;
    const auto t = SctStatusTemperature(status);
    if (!t) return result::kRefused;
    degrees = *t;
    return result::kDriveOk;
}

int GetSctTempHistory(CDriveAccess& access, std::span<const uint8_t> identify, _SCT_TEMP_HISTORY& history,
                      CDriveHandle* handle) {
    if (!IdentifyAllows(identify, kSctDataTables)) return result::kRefused;
    const auto command = SctTempHistoryCommand();
    if (!Succeeded(AtaSmartWriteSctCommand(access, command, handle))) return result::kRefused;
    std::array<uint8_t, kPage> table{};
    if (!Succeeded(AtaSmartRead(access, table, kSmartReadLog, kLogSctData, handle))) return result::kRefused;
    static_assert(sizeof(history) == kPage);
    std::memcpy(&history, table.data(), kPage);
    return result::kDriveOk;
}

}  // namespace care
