#include "agent/host/query_handlers.h"

#include <array>
#include <cstring>

#include "agent/command/ata_identify.h"
#include "agent/command/ata_logs.h"
#include "agent/command/ata_smart.h"
#include "agent/command/derived_data.h"
#include "agent/command/drive_identify.h"
#include "agent/command/drive_temperature.h"
#include "agent/command/volume_info.h"
#include "common/drive_info_reply.h"
#include "agent/host/request_dispatch.h"
#include "agent/host/request_drive.h"
#include "agent/host/service_app.h"
#include "common/request_records.h"

namespace care::host {

namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr int kDriveLetters = 26;

// Offsets in the records (see common/request_records.h).
constexpr std::size_t kSectorDataOffset = offsetof(DriveSectorRequest, data);
constexpr std::size_t kSmartDataOffset = sizeof(SmartRequestHead);
constexpr std::size_t kTemperatureOffset = offsetof(TemperatureRequest, nTemperature);
constexpr std::size_t kLogAddressOffset = offsetof(DeviceLogRequestHead, nLogAddress);
constexpr std::size_t kLogLengthOffset = offsetof(DeviceLogRequestHead, nLength);
constexpr std::size_t kLogDataOffset = sizeof(DeviceLogRequestHead);
constexpr std::size_t kVolumeCountOffset = kDriveInfoReplyOffset + offsetof(_DRIVE_INFO_REPLY, volumeCount);
constexpr std::size_t kVolumesOffset = kDriveInfoReplyOffset + offsetof(_DRIVE_INFO_REPLY, volumes);

// The 512-byte answer area at offset 16 of codes 5, 21 and 24.
std::span<uint8_t> SectorArea(RequestView& r) { return RecordBytes(r, kSectorDataOffset, kSectorBytes); }

// Opens the request's drive and runs `command` (taking the accessor) when
// that succeeded; nStatus is the last result.
template <class Command>
void WithDrive(RequestView& r, Command&& command) {
    CDriveAccess access;
    DriveCloser closer(access);
    int rc = OpenRequestDrive(access, r.Drive());
    if (Succeeded(rc)) rc = command(access);
    r.SetStatus(rc);
}

}  // namespace

void GetDriveInfoReply(CZelSSDSvcApp&, RequestView& r) {
    auto reply = RecordBytes(r, kDriveInfoReplyOffset, sizeof(_DRIVE_INFO_REPLY));
    if (!ProbeDestructiveWorkFree() || reply.size() != sizeof(_DRIVE_INFO_REPLY)) {
        r.SetStatus(result::kRefused);
        return;
    }
    // Volumes are appended after the count the client sent (it sends 0); a
    // count outside the 32 entries would place them outside the reply.
    int32_t count = r.I32(kVolumeCountOffset);
    if (count < 0 || count > kReplyMaxVolumes) {
        r.SetStatus(result::kRefused);
        return;
    }
    const int32_t drive = r.Drive();
    if (!ServedDriveNumber(drive)) {
        r.SetStatus(result::kDriveOpenFailed);
        return;
    }

    // The volumes and the USB device list are read once for the request.
    const DriveEnvironment environment = SnapshotDriveEnvironment();
    CDriveAccess access(environment);
    _DRIVE_INFO info;
    const int rc = GetDriveInfo(access, drive, info, environment);
    std::memcpy(reply.data(), &info, sizeof info);
    r.SetStatus(rc);
    if (!Succeeded(rc)) return;

    const platform::VolumeTable& volumes = *environment.sources->volumes;
    for (int letter = 0; letter < kDriveLetters && count < kReplyMaxVolumes; ++letter) {
        // A letter of another disk would be described only to be dropped.
        const platform::Volume* volume = volumes.Find(static_cast<char>('A' + letter));
        if (!volume || volume->diskNumber != static_cast<uint32_t>(drive)) continue;
        _DEVICE_PARTITION partition;
        if (GetVolumeInfo(partition, access, letter, environment) != 0 || partition.deviceNumber != drive) continue;
        auto entry = RecordBytes(r, kVolumesOffset + std::size_t(count) * sizeof(_DRIVE_VOLUME), sizeof(_DRIVE_VOLUME));
        std::memcpy(entry.data(), &partition.volume, sizeof(_DRIVE_VOLUME));
        ++count;
    }
    r.SetI32(kVolumeCountOffset, count);
}

// Reads one 512-byte page of the drive into the record's sector area.
template <class ReadPage>
void ReadSectorAnswer(RequestView& r, ReadPage read) {
    auto area = SectorArea(r);
    if (area.size() != kSectorBytes) {
        r.SetStatus(result::kRefused);
        return;
    }
    WithDrive(r, [&](CDriveAccess& access) { return read(access, area.first<kSectorBytes>()); });
}

void GetIdentifyData(CZelSSDSvcApp&, RequestView& r) {
    ReadSectorAnswer(r, [](CDriveAccess& a, std::span<uint8_t, kSectorBytes> page) { return AtaIdentifyDevice(a, page); });
}

void GetSmartData(CZelSSDSvcApp&, RequestView& r) {
    // The client's length is checked in 64 bits so that no length can wrap
    // past the record.
    const uint32_t length = r.U32(offsetof(SmartRequestHead, nLength));
    if (uint64_t{length} + kSmartRecordOverhead > r.Size()) {
        r.SetStatus(result::kRefused);
        return;
    }
    auto data = RecordBytes(r, kSmartDataOffset, length);
    if (data.size() != length) {
        r.SetStatus(result::kRefused);
        return;
    }
    const uint8_t feature = r.U8(offsetof(SmartRequestHead, nFeature));
    const uint8_t logAddress = r.U8(offsetof(SmartRequestHead, nLogAddress));
    // This request reads: the other SMART features would disable SMART, run
    // or abort self-tests or write logs, so they never reach the drive.
    if (feature != kSmartReadData && feature != kSmartReadThresholds && feature != kSmartReadLog) {
        r.SetStatus(result::kRefused);
        return;
    }
    // AtaSmartRead retries a longer read into a buffer of its own, so only
    // `length` bytes of the record are ever written.
    WithDrive(r, [&](CDriveAccess& access) { return AtaSmartRead(access, data, feature, logAddress); });
}

void ReadLogExt(CZelSSDSvcApp&, RequestView& r) {
    ReadSectorAnswer(r, [](CDriveAccess& a, std::span<uint8_t, kSectorBytes> page) { return AtaReadSctStatus(a, page); });
}

void GetTemperature(CZelSSDSvcApp&, RequestView& r) {
    if (!r.Covers(kTemperatureOffset, sizeof(int32_t))) {
        r.SetStatus(result::kRefused);
        return;
    }
    WithDrive(r, [&](CDriveAccess& access) {
        std::array<uint8_t, kSectorBytes> identify{};
        int rc = AtaIdentifyDevice(access, identify);
        if (!Succeeded(rc)) return rc;
        int32_t degrees = r.I32(kTemperatureOffset);
        rc = GetSctTemperature(access, identify, degrees);
        if (Succeeded(rc)) r.SetI32(kTemperatureOffset, degrees);
        return rc;
    });
}

void GetTemperatureHistory(CZelSSDSvcApp&, RequestView& r) {
    ReadSectorAnswer(r, [](CDriveAccess& access, std::span<uint8_t, kSectorBytes> page) {
        std::array<uint8_t, kSectorBytes> identify{};
        int rc = AtaIdentifyDevice(access, identify);
        if (!Succeeded(rc)) return rc;
        _SCT_TEMP_HISTORY history{};
        rc = GetSctTempHistory(access, identify, history);
        if (Succeeded(rc)) std::memcpy(page.data(), &history, sizeof history);
        return rc;
    });
}

void GetDeviceLog(CZelSSDSvcApp&, RequestView& r) {
    if (r.Size() < kDeviceLogQuerySize) {
        r.SetStatus(result::kRefused);
        return;
    }
    // The address indexes the 256 entries of the log directory.
    const uint16_t address = r.U16(kLogAddressOffset);
    if (address > 0xFF) {
        r.SetStatus(result::kRefused);
        return;
    }
    WithDrive(r, [&](CDriveAccess& access) {
        std::array<uint8_t, kSectorBytes> directory{};
        int rc = AtaSmartRead(access, directory, kSmartReadLog, kLogDirectory);
        if (!Succeeded(rc)) return rc;
        const uint16_t pages = LogDirectoryPages(directory, static_cast<uint8_t>(address));
        if (pages == 0) return result::kRefused;
        const int64_t needed = int64_t{pages} * int64_t{kSectorBytes};

        // A length query is the short record with no length asked for; a
        // one-byte buffer gives the same record size but asks for length 1.
        if (r.Size() == kDeviceLogQuerySize && r.I32(kLogLengthOffset) == 0) {
            r.SetI32(kLogLengthOffset, static_cast<int32_t>(needed));
            return result::kDriveOk;
        }
        const int64_t capacity = r.I32(kLogLengthOffset);
        r.SetI32(kLogLengthOffset, static_cast<int32_t>(needed));
        // The client's length may claim more than its record holds: the
        // data area itself must cover the log.
        auto data = RecordBytes(r, kLogDataOffset, static_cast<std::size_t>(needed));
        if (capacity < needed || data.size() != static_cast<std::size_t>(needed)) return result::kRefused;
        return AtaSmartRead(access, data, kSmartReadLog, static_cast<uint8_t>(address));
    });
}

}  // namespace care::host
