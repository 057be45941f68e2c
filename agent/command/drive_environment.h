// What a drive handle reaches outside itself: how a device path is opened,
// which supported-drive list (UseUSB) applies, and the system sources that a
// drive-table refresh or one request reads once and hands down to every
// drive and volume it asks about. Tests swap them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/command/usb_device_lookup.h"
#include "common/drive_list.h"
#include "platform/storage/storage.h"
#include "platform/volumes/volume_table.h"

namespace care {

// Read once per refresh or request.
struct DriveSources {
    // The physical drives found when the sources were read; drives by
    // number open from this finding. Null: found afresh for each question.
    std::shared_ptr<const platform::PhysicalDrives> drives;
    std::shared_ptr<const platform::VolumeTable> volumes;
    // The USB device list, built when the first drive behind a bridge asks.
    std::optional<std::vector<_USBID_LIST>> usbDevices;
};

struct DriveEnvironment {
    std::function<std::unique_ptr<platform::StorageDevice>(std::string_view path)> openDevice;
    DriveListFile driveList;
    // Null: every question reads the system afresh.
    std::shared_ptr<DriveSources> sources;
};

// platform::OpenStorage and "ZelStoDrv.ini" beside the program; no sources.
DriveEnvironment DefaultDriveEnvironment();

// The default, with the drives and volumes read now and the USB list built
// on first use; drives by number and volumes by letter open from that
// reading.
DriveEnvironment SnapshotDriveEnvironment();

// Whether physical drive `number` was present when the sources were read
// (always true without drives in the sources).
bool DrivePresent(const DriveEnvironment& environment, int number);

// The environment with sources: its own, or new ones with the volumes read now.
DriveEnvironment WithVolumes(const DriveEnvironment& environment);

// [DRV] UseUSB of the list: 0 refuses drives behind USB bridges.
int32_t ReadUseUsb(const DriveListFile& file);

}  // namespace care
