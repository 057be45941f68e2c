#include "agent/command/ata_features.h"

namespace care {

namespace {
constexpr uint8_t kSetFeatures = 0xEF;
constexpr uint8_t kEnableSataFeature = 0x10;
constexpr uint8_t kDisableSataFeature = 0x90;
constexpr uint8_t kSataFeatureDipm = 0x03;
}  // namespace

_ATA_REQUEST SetSataFeatureDipmRequest(bool enable, uint32_t timeoutSeconds) {
    return MakeAtaRequest({enable ? kEnableSataFeature : kDisableSataFeature, kSataFeatureDipm, 0, 0, 0, 0xE0,
                           kSetFeatures},
                          kDataNone, nullptr, 0, timeoutSeconds, kSatNoData);
}

int AtaSetSataFeatureDipm(CDriveAccess& access, bool enable) {
    _ATA_REQUEST r = SetSataFeatureDipmRequest(enable, access.commandTimeout);
    return access.driveHandle.AtaPassThrough(r);
}

}  // namespace care
