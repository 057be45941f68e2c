#include "agent/host/drive_snapshot.h"

#include "platform/settings/locations.h"

namespace care::host {

DriveEnvironment DriveSnapshot::Current(uint64_t deviceEvents) {
    // All three are asked every time: each call clears what it reports.
    const bool mounts = mounts_.Changed();
    const auto list = platform::StampFile(platform::VirtualDriveListPath());
    if (!environment_ || !settled_ || mounts || list != list_ || deviceEvents != events_) {
        const int64_t readStart = platform::FileClockNowNs();
        environment_ = SnapshotDriveEnvironment();
        list_ = list;
        events_ = deviceEvents;
        // A list changed in the clock tick the reading began in could change
        // again under the same stamp: such a reading serves this request only.
        settled_ = !list || platform::StampSettled(*list, readStart);
    }
    return *environment_;
}

}  // namespace care::host
