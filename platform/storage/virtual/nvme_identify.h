// NVMe identify data (4096 bytes each) of a virtual NVMe drive.
#pragma once

#include <cstdint>
#include <span>

#include "platform/storage/virtual/drive_config.h"

namespace care::platform::vdrive {

void BuildNvmeIdentifyController(const DriveConfig& config, std::span<uint8_t, 4096> out);

// Identify Namespace (CNS 00h) of its one namespace: size, capacity and use
// in logical blocks, one LBA format of the configured sector size.
void BuildNvmeIdentifyNamespace(const DriveConfig& config, std::span<uint8_t, 4096> out);

}  // namespace care::platform::vdrive
