// One SCSI command through the kernel's SG_IO interface.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/storage/device.h"

namespace care::platform::kernel {

struct SgIoResult {
    // Answered (status GOOD), Refused (another status, sense kept), or why
    // the command did not complete at the device.
    PassThroughResult result;
    uint8_t status = 0;     // SCSI status (02h CHECK CONDITION)
    std::array<uint8_t, 32> sense{};
    uint8_t senseLength = 0;
    uint32_t transferred = 0;
};

SgIoResult SendSgIo(int fd, std::span<const uint8_t> cdb, ScsiDirection direction, std::span<uint8_t> data,
                    uint32_t timeoutSeconds);

}  // namespace care::platform::kernel
