// The SCT temperature history table (SCT data table 2) as the drive returns
// it from log E1h, and as the temperature-history request hands it on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

inline constexpr uint8_t kNoTemperature = 0x80;  // an entry or limit the drive has no value for

#pragma pack(push, 1)
struct _SCT_TEMP_HISTORY {
    uint16_t formatVersion;
    uint16_t samplingPeriod;       // minutes
    uint16_t loggingInterval;      // minutes between entries
    int8_t maxOperatingLimit;      // maximum recommended operating temperature, degrees Celsius
    int8_t overTemperatureLimit;
    int8_t minOperatingLimit;      // minimum recommended operating temperature
    int8_t underTemperatureLimit;
    uint8_t reserved[20];
    uint16_t entryCount;           // size of the circular buffer
    uint16_t newestIndex;          // index of the newest entry
    int8_t entries[478];           // circular buffer, kNoTemperature = no value
};
#pragma pack(pop)

static_assert(sizeof(_SCT_TEMP_HISTORY) == 512);
static_assert(offsetof(_SCT_TEMP_HISTORY, samplingPeriod) == 2);
static_assert(offsetof(_SCT_TEMP_HISTORY, loggingInterval) == 4);
static_assert(offsetof(_SCT_TEMP_HISTORY, maxOperatingLimit) == 6);
static_assert(offsetof(_SCT_TEMP_HISTORY, overTemperatureLimit) == 7);
static_assert(offsetof(_SCT_TEMP_HISTORY, minOperatingLimit) == 8);
static_assert(offsetof(_SCT_TEMP_HISTORY, underTemperatureLimit) == 9);
static_assert(offsetof(_SCT_TEMP_HISTORY, entryCount) == 30);
static_assert(offsetof(_SCT_TEMP_HISTORY, newestIndex) == 32);
static_assert(offsetof(_SCT_TEMP_HISTORY, entries) == 34);

}  // namespace care
