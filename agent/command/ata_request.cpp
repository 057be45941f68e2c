#include "agent/command/ata_request.h"

#include <algorithm>
#include <cstring>

namespace care {

_ATA_REQUEST MakeAtaRequest(const AtaRegisters& regs, int32_t direction, uint8_t* data, uint32_t length,
                            uint32_t timeoutSeconds, uint8_t satByte2) {
    _ATA_REQUEST r;
    std::memset(&r, 0, sizeof r);
    std::copy(regs.begin(), regs.end(), r.currentTaskFile);
    std::copy(regs.begin(), regs.end(), r.satCurrent);
    r.direction = direction;
    r.dataBuffer = data;
    r.dataLength = length;
    r.timeout = timeoutSeconds;
    r.drdyRequired = 1;
    r.satByte2 = satByte2;
    return r;
}

}  // namespace care
