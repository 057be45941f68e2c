#include "agent/command/drive_environment.h"

#include "common/usb_policy.h"
#include "platform/volumes/device_path.h"

namespace care {

DriveEnvironment DefaultDriveEnvironment() {
    return DriveEnvironment{[](std::string_view path) { return platform::OpenStorage(path); },
                            DefaultDriveListFile(), nullptr};
}

DriveEnvironment SnapshotDriveEnvironment() {
    auto sources = std::make_shared<DriveSources>();
    sources->drives = platform::PhysicalDrives::Find();
    sources->volumes = std::make_shared<const platform::VolumeTable>(platform::VolumeTable::Read(sources->drives));
    return DriveEnvironment{[drives = sources->drives, volumes = sources->volumes](std::string_view path) {
                                return platform::OpenStorage(path, nullptr, volumes.get(), drives.get());
                            },
                            DefaultDriveListFile(), std::move(sources)};
}

bool DrivePresent(const DriveEnvironment& environment, int number) {
    if (!environment.sources || !environment.sources->drives) return true;
    return number >= 0 && environment.sources->drives->Has(static_cast<uint32_t>(number));
}

DriveEnvironment WithVolumes(const DriveEnvironment& environment) {
    DriveEnvironment env = environment;
    if (!env.sources) env.sources = std::make_shared<DriveSources>();
    if (!env.sources->volumes)
        env.sources->volumes = std::make_shared<const platform::VolumeTable>(platform::VolumeTable::Read());
    return env;
}

int32_t ReadUseUsb(const DriveListFile& file) { return GetUseUsbSetting(file); }

}  // namespace care
