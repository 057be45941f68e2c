#include "agent/command/drive_identify.h"

#include <cstring>
#include <span>
#include <string_view>

#include "agent/command/ata_identify.h"
#include "agent/command/ata_sanitize.h"
#include "agent/command/ata_smart.h"
#include "agent/command/derived_data.h"
#include "agent/command/drive_health.h"
#include "agent/command/drive_temperature.h"
#include "agent/command/scsi_commands.h"
#include "agent/command/security_discovery.h"
#include "agent/command/usb_device_lookup.h"
#include "common/firmware_list.h"
#include "common/identify_strings.h"
#include "common/packed_field.h"
#include "common/result_codes.h"
#include "common/trace_point.h"
#include "common/usb_policy.h"

namespace care {

namespace {

constexpr uint32_t kFixedMedia = 12;

// IDENTIFY words and bits the record depends on.
constexpr int kWordTrustedComputing = 48;  // bit 0: TRUSTED SEND/RECEIVE supported
constexpr int kWordSanitize = 59;          // bit 12: SANITIZE supported
constexpr int kWordIeee1667 = 69;          // bit 7: IEEE 1667 supported
constexpr int kWordSmartEnabled = 85;      // bit 0
constexpr int kWordRotationRate = 217;     // 1 = non-rotating medium

uint16_t Word(std::span<const uint8_t, 512> identify, int word) {
    return static_cast<uint16_t>(identify[2 * word] | identify[2 * word + 1] << 8);
}

bool IsBrandUsbDrive(int32_t vendorId, int32_t productId) {
    return static_cast<uint32_t>(vendorId) == kBrandUsbVendorId &&
           (static_cast<uint32_t>(productId) & 0xFF00) != kBrandUsbOtherFamily;
}

}  // namespace

int GetDriveInfo(CDriveAccess& access, int diskNumber, _DRIVE_INFO& info, const DriveEnvironment& environment) {
    std::memset(&info, 0, sizeof info);
    CDriveHandle handle(environment);  // closed when it goes out of scope
    if (const int opened = handle.Open(true, diskNumber); opened != result::kDriveOk) return opened;
    platform::StorageDevice* device = handle.Device();

    info.diskNumber = diskNumber;
    const auto geometry = device->GetGeometry();
    if (!geometry || geometry->mediaType != kFixedMedia) return result::kDriveOpenFailed;
    info.bytesPerSector = geometry->bytesPerSector;
    const auto length = device->GetLength();
    if (!length) return result::kDriveOpenFailed;
    // A disk that reports no sector size counts as one of unknown length.
    uint64_t sectors = info.bytesPerSector ? *length / info.bytesPerSector : 0;
    if (sectors == 0) {
        uint64_t lastLba = 0;
        uint32_t blockLength = 0;
        if (Succeeded(ScsiReadCapacity16(access, lastLba, blockLength, &handle))) {
            sectors = lastLba + 1;
            info.bytesPerSector = blockLength;
        }
    }
    info.sectorCount = sectors;

    if (GetStorageBusType(handle) == platform::kBusNvme) return GetNvmeIdentity(access, handle, info);

    const DriveListFile& list = access.driveList.File();
    const bool usb = handle.BehindUsbBridge();
    _USBID_LIST usbDevice{};
    if (usb && (!FindUsbDevice(diskNumber, usbDevice, environment.sources.get()) ||
                !IsUsbBridgeAllowed(static_cast<uint32_t>(usbDevice.vendorId),
                                    static_cast<uint32_t>(usbDevice.productId), list)))
        return result::kDriveOpenFailed;

    const std::span<uint8_t, 512> identify(info.identify);
    if (const int identified = AtaIdentifyDevice(access, identify, &handle); !Succeeded(identified))
        return identified;

    CopyAtaString(identify, info.serial, kIdentifySerialOffset, kIdentifySerialChars, true);
    CopyAtaString(identify, info.model, kIdentifyModelOffset, kIdentifyModelChars, true);
    CopyAtaString(identify, info.firmware, kIdentifyFirmwareOffset, kIdentifyFirmwareChars, true);
    // The list holds digests of the untrimmed texts.
    char firmwareText[kIdentifyFirmwareChars];
    CopyAtaString(identify, firmwareText, kIdentifyFirmwareOffset, kIdentifyFirmwareChars, false);
    const std::string model = ListedModelText(identify);

    uint32_t flags = 0;
    int32_t index = 0;
    const bool rotating = Word(identify, kWordRotationRate) != 1;
    if (rotating) flags |= kDriveRotating;

    int keyNumber = -1;
    if (usb) {
        const int32_t usbConfig = GetUsbConfigSetting(list);
        flags |= kDriveBehindUsb;
        StorePackedArray(info, &_DRIVE_INFO::friendlyName, PackedArray(usbDevice, &_USBID_LIST::friendlyName));
        if (IsBrandUsbDrive(usbDevice.vendorId, usbDevice.productId)) {
            if (!(usbConfig & kUsbConfigBrandLookup)) {
                flags |= kDriveBrandUsb | kDriveBrandUsbServed;
            } else if (rotating ? FindBrandUsbHddInDriveList(model, list)
                                : FindBrandUsbSsdInDriveList(model, access.driveList, list)) {
                flags |= kDriveBrandUsb | kDriveBrandUsbServed;
                index = 1;
                GetBrandUsbFlags(static_cast<uint32_t>(usbDevice.productId), flags, list);
            } else {
                flags |= kDriveBrandUsb;
            }
        } else {
            if (!(usbConfig & kUsbConfigOtherBridges)) return result::kDriveOpenFailed;
            index = rotating ? FindRotatingModelInDriveList(model, access.driveList, list)
                             : FindModelInDriveList(model, &keyNumber, access.driveList, &flags, list);
        }
    } else {
        index = rotating ? FindRotatingModelInDriveList(model, access.driveList, list)
                         : FindModelInDriveList(model, &keyNumber, access.driveList, &flags, list);
    }
    info.listIndex = index;
    TracePoint();

    if (index != 0) {
        if (!usb && (Word(identify, kWordSanitize) & 0x1000)) {
            int frozen = 0;
            info.sanitizeStatusResult = AtaSanitizeStatus(access, frozen, &handle);
            if (frozen) flags |= kDriveSanitizeFrozen;
        }
        int entry = 0;
        if (MatchFirmwareEntry(&entry, std::string_view(firmwareText, sizeof firmwareText), list))
            flags |= kDriveFirmwareListed;
        info.firmwareEntry = entry;
        if (rotating) flags |= kDriveFirmwareListed;
    }

    int32_t temperature = 0;
    if (Succeeded(GetSctTemperature(access, identify, temperature, &handle))) {
        info.temperature = temperature;
        flags |= kDriveTemperatureRead;
    }
    _SCT_TEMP_HISTORY history{};
    if (Succeeded(GetSctTempHistory(access, identify, history, &handle)) && SctHistoryLimitsValid(history)) {
        flags |= kDriveTempLimitsRead;
        info.maxOperatingTemp = history.maxOperatingLimit;
        info.overTempLimit = history.overTemperatureLimit;
        info.minOperatingTemp = history.minOperatingLimit;
        info.underTempLimit = history.underTemperatureLimit;
        info.loggingInterval = history.loggingInterval;
    }

    if (!rotating) {
        if (flags & kDriveFirmwareListed) {
            int32_t life = 0;
            const int lifeResult = GetLifeValue(access, life, true, &handle);
            info.health = life;
            if (Succeeded(lifeResult)) flags |= kDriveHealthRead;
        }
        uint8_t endurance = 0;
        if (Succeeded(GetEnduranceIndicator(access, endurance, &handle))) {
            info.endurance = endurance;
            flags |= kDriveEnduranceRead;
        }
    } else if (index != 0 && (Word(identify, kWordSmartEnabled) & 0x0001)) {
        int status = 0;
        const int statusResult = AtaSmartReturnStatus(access, status, &handle);
        info.health = status;
        if (Succeeded(statusResult)) flags |= kDriveHealthRead;
    }

    if (Word(identify, kWordIeee1667) & 0x0080) info.ieee1667Silos = GetIeee1667Silos(access, &handle);
    if (Word(identify, kWordTrustedComputing) & 0x0001) info.tcgLevel = GetTcgOpalVersion(access, &handle);

    info.flags = flags;
    return result::kDriveOk;
}

}  // namespace care
