// The service requests the device logs are read with: the SMART and log
// dialog and the system report take them through this seam (carelink's by
// default).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "desk/decode/log_fields.h"

namespace care::desk {

struct DeviceLogSource {
    // With buffer null, *length receives the log's length; with a buffer of
    // *length bytes the log is read into it.
    std::function<int(int drive, uint16_t logAddress, int* length, void* buffer)> getLog;
    // The SCT temperature history table (512 bytes).
    std::function<int(int drive, void* history)> getTempHistory;
    static DeviceLogSource Service();
};

// A log longer than the service's request block could carry is not asked for.
inline constexpr int kMaxDeviceLogBytes = 1 << 19;

// Log `address` of `drive` whole: its length first, then exactly that many
// bytes. Nothing when the service refuses either request or the length is
// not a whole number of 512-byte pages up to kMaxDeviceLogBytes.
std::optional<std::vector<uint8_t>> ReadWholeLog(const DeviceLogSource& source, int drive, uint16_t address);

// The pages the log views show, indexed by LogPageKind: the General,
// Temperature and Solid State pages of log 04h (each only at its own
// position), the self-test log 06h and the SCT temperature history; a page
// the drive does not deliver is left empty.
using DeviceLogPages = std::array<std::optional<std::array<uint8_t, kLogPageBytes>>, kLogPageKinds>;
DeviceLogPages ReadDeviceLogPages(const DeviceLogSource& source, int drive);

}  // namespace care::desk
