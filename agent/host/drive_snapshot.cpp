#include "agent/host/drive_snapshot.h"

#include "platform/settings/locations.h"

namespace care::host {

DriveEnvironment DriveSnapshot::Current(uint64_t deviceEvents) {
    // All three are asked every time: each call clears what it reports.
    const bool mounts = mounts_.Changed();
    const auto list = platform::StampFile(platform::VirtualDriveListPath());
    if (!environment_ || mounts || list != list_ || deviceEvents != events_) {
        environment_ = SnapshotDriveEnvironment();
        list_ = list;
        events_ = deviceEvents;
    }
    return *environment_;
}

}  // namespace care::host
