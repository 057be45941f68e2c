// NVMe Identify Controller data (CNS 01h, 4096 bytes) of a virtual NVMe drive.
#pragma once

#include <cstdint>
#include <span>

#include "platform/storage/virtual/drive_config.h"

namespace care::platform::vdrive {

void BuildNvmeIdentifyController(const DriveConfig& config, std::span<uint8_t, 4096> out);

}  // namespace care::platform::vdrive
