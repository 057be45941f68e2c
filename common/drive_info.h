// The drive record: what GetDriveInfo learns about one physical disk, as the
// service keeps it in its drive table and hands it to the user programs in
// the drive-information reply, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

// Flags of the record.
inline constexpr uint32_t kDriveFirmwareListed = 0x1;      // firmware list matched, or a listed rotating drive
inline constexpr uint32_t kDriveTemperatureRead = 0x2;
inline constexpr uint32_t kDriveTempLimitsRead = 0x4;      // SCT history read with valid limits and interval
inline constexpr uint32_t kDriveHealthRead = 0x8;
inline constexpr uint32_t kDriveSanitizeFrozen = 0x10;     // SANITIZE STATUS count bit 13
inline constexpr uint32_t kDriveBehindUsb = 0x20;
inline constexpr uint32_t kDriveRotating = 0x40;           // IDENTIFY word 217 is not 1
inline constexpr uint32_t kDriveBrandUsb = 0x80;           // the maker's own USB product; also every NVMe drive
inline constexpr uint32_t kDriveBrandUsbServed = 0x100;    // with 0x80: looked up and found, or served unlooked
inline constexpr uint32_t kDriveEnduranceRead = 0x200;
inline constexpr uint32_t kDriveNvme = 0x400;              // no IDENTIFY data; identity from SCSI INQUIRY
inline constexpr uint32_t kDriveCanTrim = 0x1000;
inline constexpr uint32_t kDriveCanScan = 0x2000;
inline constexpr uint32_t kDriveCanOverProvision = 0x4000;
inline constexpr uint32_t kDriveCanSecureErase = 0x8000;
inline constexpr uint32_t kDriveCapsFromBrandUsb = 0x10000;  // capabilities from the brand USB settings
inline constexpr uint32_t kDriveListed = 0x20000;            // model found in the list (or accepted by AllDrv)

// USB vendor id of the maker's own USB drives (installation data). Drives
// with this vendor id and a product id outside 03xxh are its USB products.
inline constexpr uint32_t kBrandUsbVendorId = 0x5CC0;
inline constexpr uint32_t kBrandUsbOtherFamily = 0x0300;  // product ids 03xxh of that vendor are no brand drives

inline constexpr std::size_t kDriveModelSize = 41;
inline constexpr std::size_t kDriveFirmwareSize = 9;
inline constexpr std::size_t kDriveSerialSize = 21;
inline constexpr std::size_t kDriveFriendlyNameChars = 261;

#pragma pack(push, 1)
struct _DRIVE_INFO {
    int32_t diskNumber;
    uint8_t reserved0[4];
    uint32_t bytesPerSector;
    uint8_t reserved1[4];
    uint64_t sectorCount;
    int32_t listIndex;               // 0 = not in the supported-drive list
    int32_t firmwareEntry;           // firmware-list entry, -1 none; 0 for a drive not listed
    int32_t sanitizeStatusResult;    // result of SANITIZE STATUS, 0 when not asked
    uint32_t flags;                  // kDrive...
    int32_t ieee1667Silos;           // kSiloType... flags
    int32_t tcgLevel;                // kTcgOpal1, kTcgOpal2
    int32_t maxOperatingTemp;        // SCT history limits, degrees Celsius
    int32_t overTempLimit;
    int32_t minOperatingTemp;
    int32_t underTempLimit;
    int32_t loggingInterval;         // SCT history logging interval, minutes
    int32_t health;                  // solid-state: life value (0-255 used, 256 failing); rotating: SMART status
    int32_t temperature;             // degrees Celsius
    char model[kDriveModelSize];
    char firmware[kDriveFirmwareSize];
    char serial[kDriveSerialSize];
    uint8_t identify[512];           // IDENTIFY DEVICE data as read
    uint8_t reserved2;
    char16_t friendlyName[kDriveFriendlyNameChars];  // USB device name, or NVMe vendor and product
    uint8_t endurance;               // percentage used
    uint8_t reserved3;
};
#pragma pack(pop)

static_assert(sizeof(_DRIVE_INFO) == 1184);
static_assert(offsetof(_DRIVE_INFO, bytesPerSector) == 8);
static_assert(offsetof(_DRIVE_INFO, sectorCount) == 16);
static_assert(offsetof(_DRIVE_INFO, listIndex) == 24);
static_assert(offsetof(_DRIVE_INFO, firmwareEntry) == 28);
static_assert(offsetof(_DRIVE_INFO, sanitizeStatusResult) == 32);
static_assert(offsetof(_DRIVE_INFO, flags) == 36);
static_assert(offsetof(_DRIVE_INFO, ieee1667Silos) == 40);
static_assert(offsetof(_DRIVE_INFO, tcgLevel) == 44);
static_assert(offsetof(_DRIVE_INFO, maxOperatingTemp) == 48);
static_assert(offsetof(_DRIVE_INFO, overTempLimit) == 52);
static_assert(offsetof(_DRIVE_INFO, minOperatingTemp) == 56);
static_assert(offsetof(_DRIVE_INFO, underTempLimit) == 60);
static_assert(offsetof(_DRIVE_INFO, loggingInterval) == 64);
static_assert(offsetof(_DRIVE_INFO, health) == 68);
static_assert(offsetof(_DRIVE_INFO, temperature) == 72);
static_assert(offsetof(_DRIVE_INFO, model) == 76);
static_assert(offsetof(_DRIVE_INFO, firmware) == 117);
static_assert(offsetof(_DRIVE_INFO, serial) == 126);
static_assert(offsetof(_DRIVE_INFO, identify) == 147);
static_assert(offsetof(_DRIVE_INFO, reserved2) == 659);
static_assert(offsetof(_DRIVE_INFO, friendlyName) == 660);
static_assert(offsetof(_DRIVE_INFO, endurance) == 1182);

}  // namespace care
