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
    sources->drives = platform::EnumeratePhysicalDrives();
    sources->volumes = std::make_shared<const platform::VolumeTable>(platform::VolumeTable::Read());
    auto volumes = sources->volumes;
    return DriveEnvironment{
        [volumes](std::string_view path) { return platform::OpenStorage(path, nullptr, volumes.get()); },
        DefaultDriveListFile(), std::move(sources)};
}

bool DrivePresent(const DriveEnvironment& environment, int number) {
    if (!environment.sources) return true;
    for (const auto& d : environment.sources->drives)
        if (d.number == static_cast<uint32_t>(number)) return true;
    return false;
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
