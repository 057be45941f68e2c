#include "planner/schedule_value.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace care::planner {

// The stored bytes are the record's own little-endian layout.
static_assert(std::endian::native == std::endian::little);

std::string OptimizeScheduleValueName(std::string_view driveName) {
    return std::string(driveName) + "_OPTIMIZE";
}

std::string TaskScheduleValueName(std::string_view driveName, int32_t task) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", static_cast<int>(task));
    return std::string(driveName) + suffix;
}

SSDSCHEDULE_INFO DefaultSchedule() {
    SSDSCHEDULE_INFO s;
    std::memset(&s, 0, sizeof s);
    s.Hour = 12;
    return s;
}

bool IsScheduleInRange(const SSDSCHEDULE_INFO& s) {
    return s.Hour <= 23 && s.Minute <= 59 && s.Weekday <= 6 && s.Week <= 4;
}

SSDSCHEDULE_INFO DecodeSchedule(std::span<const uint8_t> bytes) {
    if (bytes.size() != kStoredScheduleBytes) return DefaultSchedule();
    SSDSCHEDULE_INFO s;
    std::memcpy(&s, bytes.data(), sizeof s);
    return IsScheduleInRange(s) ? s : DefaultSchedule();
}

std::vector<uint8_t> EncodeSchedule(const SSDSCHEDULE_INFO& s) {
    std::vector<uint8_t> bytes(kStoredScheduleBytes);
    std::memcpy(bytes.data(), &s, sizeof s);
    return bytes;
}

}  // namespace care::planner
