// Layouts of the request records as the client library builds them and the
// service reads them: the 12-byte header followed by each code's payload.
// Answer areas that carry another component's record are kept as bytes of
// that record's size here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/answer_records.h"
#include "common/ssd_request.h"

namespace care {

#pragma pack(push, 1)

// Codes 3, 6, 13 and 30: the header alone.
struct HeaderOnlyRequest {
    _SSD_REQUEST header;
};

// Code 0: drive number in, the 3236-byte drive-info reply out.
struct DriveInfoRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    uint8_t reply[3236];
};

// Codes 5, 21 and 24: drive number in, one 512-byte sector out. The byte
// after the sector is part of the record the clients send.
struct DriveSectorRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    uint8_t data[512];
    uint8_t tail;
};

// Code 1: seven int32 of job status.
struct TrimStatusRequest {
    _SSD_REQUEST header;
    int32_t status[7];
};

// Code 2: drive and analysis flag. Code 9: drive and self-test kind.
struct DriveModeRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    int32_t nMode;
};

// Codes 4 and 29: cell count in, that many layout cells out.
struct LayoutRequest {
    _SSD_REQUEST header;
    int32_t nCount;
    uint8_t cells[701];
};

// Code 7: the 392-byte optimisation result.
struct TrimResultRequest {
    _SSD_REQUEST header;
    uint8_t result[392];
};

// Code 8.
struct OverProvRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    int32_t nLetter;
    int32_t nPercent;
    int32_t nAllocate;
};

// Code 28.
struct OverProvExRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    int32_t nLetter;
    int32_t nPercent;
    int32_t nAllocate;
    int32_t nOptions;
};

// Code 10: the 33800-byte USB drive list.
struct UsbInfoRequest {
    _SSD_REQUEST header;
    uint8_t list[33800];
};

// Code 11.
struct OpenUsbRequest {
    _SSD_REQUEST header;
    int32_t nLetterMask;
    char16_t szDevicePath[261];
};

// Code 12: up to 64 sectors of 512 bytes.
inline constexpr uint16_t kUsbMaxSectors = 64;
struct WriteUsbRequest {
    _SSD_REQUEST header;
    uint32_t nStartSector;
    uint16_t nSectorCount;
    uint8_t data[kUsbMaxSectors * 512];
};

// Codes 14 and 15: status, disk and letter index of the last job.
struct JobResultRequest {
    _SSD_REQUEST header;
    _JOB_RESULT result;
};

// Codes 16 and 17: the system configuration.
struct ConfigRequest {
    _SSD_REQUEST header;
    _SSD_CONFIG config;
};

// Code 18.
struct SetLanguageRequest {
    _SSD_REQUEST header;
    int32_t nMediaKind;
    char16_t szTargetPath[261];
    char16_t szLabel[12];
};

// Code 19.
struct EraseUnitRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    int32_t nMode;
    int32_t nTimeout;
    int32_t nZero;
    int32_t nLetterMask;
};

// Code 20: this head, then length + 513 bytes of which the first `length`
// receive the data.
struct SmartRequestHead {
    _SSD_REQUEST header;
    int32_t nDrive;
    uint32_t nLength;
    uint8_t nFeature;
    uint8_t nLogAddress;
};
inline constexpr uint32_t kSmartRecordOverhead = 535;

// Code 22: nStatus carries the last erase result.
struct EraseResultRequest {
    _SSD_REQUEST header;
    int32_t nRunning;
};

// Code 23.
struct TemperatureRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    int32_t nTemperature;
};

// Code 25: this head, then the data area. A length query sends the head
// and one byte.
struct DeviceLogRequestHead {
    _SSD_REQUEST header;
    int32_t nDrive;
    uint16_t nLogAddress;
    int32_t nLength;
};
inline constexpr uint32_t kDeviceLogQuerySize = 23;

// Codes 26 and 27.
struct PasswordRequest {
    _SSD_REQUEST header;
    int32_t nDrive;
    uint8_t password[kPasswordFieldBytes];
};

#pragma pack(pop)

static_assert(sizeof(HeaderOnlyRequest) == 12);
static_assert(sizeof(DriveInfoRequest) == 3252 && offsetof(DriveInfoRequest, reply) == 16);
static_assert(sizeof(DriveSectorRequest) == 529 && offsetof(DriveSectorRequest, data) == 16);
static_assert(sizeof(TrimStatusRequest) == 40 && offsetof(TrimStatusRequest, status) == 12);
static_assert(sizeof(DriveModeRequest) == 20 && offsetof(DriveModeRequest, nMode) == 16);
static_assert(sizeof(LayoutRequest) == 717 && offsetof(LayoutRequest, nCount) == 12 &&
              offsetof(LayoutRequest, cells) == 16);
static_assert(sizeof(TrimResultRequest) == 404 && offsetof(TrimResultRequest, result) == 12);
static_assert(sizeof(OverProvRequest) == 28 && offsetof(OverProvRequest, nAllocate) == 24);
static_assert(sizeof(OverProvExRequest) == 32 && offsetof(OverProvExRequest, nOptions) == 28);
static_assert(sizeof(UsbInfoRequest) == 33812 && offsetof(UsbInfoRequest, list) == 12);
static_assert(sizeof(OpenUsbRequest) == 538 && offsetof(OpenUsbRequest, szDevicePath) == 16);
static_assert(sizeof(WriteUsbRequest) == 32786 && offsetof(WriteUsbRequest, nSectorCount) == 16 &&
              offsetof(WriteUsbRequest, data) == 18);
static_assert(sizeof(JobResultRequest) == 24 && offsetof(JobResultRequest, result) == 12);
static_assert(sizeof(ConfigRequest) == 32 && offsetof(ConfigRequest, config) == 12);
static_assert(sizeof(SetLanguageRequest) == 562 && offsetof(SetLanguageRequest, szTargetPath) == 16 &&
              offsetof(SetLanguageRequest, szLabel) == 538);
static_assert(sizeof(EraseUnitRequest) == 32 && offsetof(EraseUnitRequest, nMode) == 16 &&
              offsetof(EraseUnitRequest, nTimeout) == 20 && offsetof(EraseUnitRequest, nLetterMask) == 28);
static_assert(sizeof(SmartRequestHead) == 22 && offsetof(SmartRequestHead, nLength) == 16 &&
              offsetof(SmartRequestHead, nFeature) == 20 && offsetof(SmartRequestHead, nLogAddress) == 21);
static_assert(sizeof(EraseResultRequest) == 16 && offsetof(EraseResultRequest, nRunning) == 12);
static_assert(sizeof(TemperatureRequest) == 20 && offsetof(TemperatureRequest, nTemperature) == 16);
static_assert(sizeof(DeviceLogRequestHead) == 22 && offsetof(DeviceLogRequestHead, nLogAddress) == 16 &&
              offsetof(DeviceLogRequestHead, nLength) == 18);
static_assert(sizeof(PasswordRequest) == 49 && offsetof(PasswordRequest, password) == 16);

// The records agree with the client sizes of the request table.
static_assert(sizeof(DriveInfoRequest) == kRequestTable[kReqGetDriveInfo].clientSize);
static_assert(sizeof(TrimStatusRequest) == kRequestTable[kReqTrimGetStatus].clientSize);
static_assert(sizeof(DriveModeRequest) == kRequestTable[kReqTrim].clientSize);
static_assert(sizeof(DriveModeRequest) == kRequestTable[kReqScan].clientSize);
static_assert(sizeof(LayoutRequest) == kRequestTable[kReqTrimLayout].clientSize);
static_assert(sizeof(LayoutRequest) == kRequestTable[kReqOverProvExLayout].clientSize);
static_assert(sizeof(DriveSectorRequest) == kRequestTable[kReqGetIdentify].clientSize);
static_assert(sizeof(DriveSectorRequest) == kRequestTable[kReqReadLogExt].clientSize);
static_assert(sizeof(DriveSectorRequest) == kRequestTable[kReqGetTempHistory].clientSize);
static_assert(sizeof(TrimResultRequest) == kRequestTable[kReqTrimGetResult].clientSize);
static_assert(sizeof(OverProvRequest) == kRequestTable[kReqOverProv].clientSize);
static_assert(sizeof(UsbInfoRequest) == kRequestTable[kReqGetUsbInfo].clientSize);
static_assert(sizeof(OpenUsbRequest) == kRequestTable[kReqOpenUsb].clientSize);
static_assert(sizeof(WriteUsbRequest) == kRequestTable[kReqWriteUsb].clientSize);
static_assert(sizeof(JobResultRequest) == kRequestTable[kReqOverProvGetResult].clientSize);
static_assert(sizeof(JobResultRequest) == kRequestTable[kReqScanGetResult].clientSize);
static_assert(sizeof(ConfigRequest) == kRequestTable[kReqGetConfig].clientSize);
static_assert(sizeof(ConfigRequest) == kRequestTable[kReqSetConfig].clientSize);
static_assert(sizeof(SetLanguageRequest) == kRequestTable[kReqSetLanguage].clientSize);
static_assert(sizeof(EraseUnitRequest) == kRequestTable[kReqEraseUnit].clientSize);
static_assert(sizeof(EraseResultRequest) == kRequestTable[kReqEraseUnitResult].clientSize);
static_assert(sizeof(TemperatureRequest) == kRequestTable[kReqGetTemperature].clientSize);
static_assert(sizeof(PasswordRequest) == kRequestTable[kReqSetPassword].clientSize);
static_assert(sizeof(PasswordRequest) == kRequestTable[kReqUnlockPassword].clientSize);
static_assert(sizeof(OverProvExRequest) == kRequestTable[kReqOverProvEx].clientSize);
static_assert(sizeof(HeaderOnlyRequest) == kRequestTable[kReqTrimCancel].clientSize);
static_assert(sizeof(SmartRequestHead) + 513 == kSmartRecordOverhead);
static_assert(kDeviceLogQuerySize == kRequestTable[kReqGetLog].serverMinimum);

}  // namespace care
