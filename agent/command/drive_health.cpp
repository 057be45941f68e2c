#include "agent/command/drive_health.h"

#include <array>
#include <new>
#include <optional>
#include <vector>

#include "agent/command/ata_smart.h"
#include "agent/command/derived_data.h"
#include "common/result_codes.h"

namespace care {

namespace {

constexpr std::size_t kPage = 512;

struct Endurance {
    int result = result::kRefused;   // of the directory read, or of the log 04h read when sent
    std::optional<uint8_t> percentage;
};

Endurance ReadEndurance(CDriveAccess& access, CDriveHandle* handle) {
    Endurance e;
    std::array<uint8_t, kPage> directory{};
    e.result = AtaSmartRead(access, directory, kSmartReadLog, kLogDirectory, handle);
    if (!Succeeded(e.result)) return e;
    const uint16_t pages = LogDirectoryPages(directory, kLogDeviceStatistics);
    if (pages == 0) return e;
    std::vector<uint8_t> statistics;
    try {
        statistics.resize(std::size_t{pages} * kPage);
    } catch (const std::bad_alloc&) {
        e.result = result::kRefused;
        return e;
    }
    e.result = AtaSmartRead(access, statistics, kSmartReadLog, kLogDeviceStatistics, handle);
    if (Succeeded(e.result)) e.percentage = FindPercentageUsed(statistics);
    return e;
}

}  // namespace

int GetEnduranceIndicator(CDriveAccess& access, uint8_t& percentage, CDriveHandle* handle) {
    const Endurance e = ReadEndurance(access, handle);
    if (!Succeeded(e.result) || !e.percentage) return result::kRefused;
    percentage = *e.percentage;
    return result::kDriveOk;
}

int GetLifeValue(CDriveAccess& access, int32_t& value, bool solidState, CDriveHandle* handle) {
    value = -1;
    // Thresholds are read as the drive expects them alongside the data; the
    // answers of both are used as they come, failed or not.
    std::array<uint8_t, kPage> data{}, thresholds{};
    AtaSmartRead(access, data, kSmartReadData, 0, handle);
    AtaSmartRead(access, thresholds, kSmartReadThresholds, 0, handle);

    const LifeAttributes attributes = ScanLifeAttributes(data, solidState);
    if (attributes.failingRaw != 0) {
        value = kLifeFailing;
        return result::kDriveOk;
    }

    const Endurance e = ReadEndurance(access, handle);
    if (e.percentage) {
        value = *e.percentage;
    } else if (solidState && attributes.wearCurrent) {
        // Without ADh the drive tells nothing about its wear: the value stays unknown.
        if (const auto life = LifeValueFromWear(*attributes.wearCurrent)) value = *life;
    }
    return value < 0 ? result::kRefused : e.result;
}

}  // namespace care
