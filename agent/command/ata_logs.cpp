#include "agent/command/ata_logs.h"

namespace care {

namespace {
constexpr uint8_t kReadLogExt = 0x2F;
constexpr uint8_t kSctStatusLog = 0xE0;
}  // namespace

_ATA_REQUEST ReadSctStatusRequest(std::span<uint8_t, 512> data, uint32_t timeoutSeconds) {
    _ATA_REQUEST r = MakeAtaRequest({0, 1, kSctStatusLog, 0, 0, 0xE0, kReadLogExt}, kDataIn, data.data(), 512,
                                    timeoutSeconds, kSatBlocksIn);
    r.command48Bit = 1;
    return r;
}

int AtaReadSctStatus(CDriveAccess& access, std::span<uint8_t, 512> data, CDriveHandle* handle) {
    _ATA_REQUEST r = ReadSctStatusRequest(data, access.commandTimeout);
    return access.Handle(handle).AtaPassThrough(r);
}

}  // namespace care
