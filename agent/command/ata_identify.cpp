#include "agent/command/ata_identify.h"

namespace care {

namespace {
constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint32_t kIdentifyTimeout = 10;
}  // namespace

_ATA_REQUEST IdentifyDeviceRequest(std::span<uint8_t, 512> data) {
    _ATA_REQUEST r = MakeAtaRequest({0, 0, 0, 0, 0, 0x40, kIdentifyDevice}, kDataIn, data.data(), 512,
                                    kIdentifyTimeout, kSatBlocksIn);
    r.noMultiple = 1;
    r.satCurrent[kRegCount] = 1;
    return r;
}

int AtaIdentifyDevice(CDriveAccess& access, std::span<uint8_t, 512> data, CDriveHandle* handle) {
    _ATA_REQUEST r = IdentifyDeviceRequest(data);
    return access.Handle(handle).AtaPassThrough(r);
}

}  // namespace care
