// The machine's drives and volumes as drive-information requests are
// answered from them: read once and kept until a device event, a change of
// the mount table or of the virtual drive list, instead of afresh for every
// request (a pass over 32 drives read them 32 times, each read growing with
// the drives and the machine's other loop devices). Drives open from this
// reading too; a drive gone since refuses its commands. Used by the worker
// thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "agent/command/drive_environment.h"
#include "platform/settings/file_stamp.h"
#include "platform/volumes/mount_probe.h"

namespace care::host {

class DriveSnapshot {
public:
    // The kept environment, read again first when `deviceEvents` (a count
    // of device events the service received) moved, the mount table or the
    // virtual drive list changed.
    DriveEnvironment Current(uint64_t deviceEvents);

private:
    std::optional<DriveEnvironment> environment_;
    uint64_t events_ = 0;
    std::optional<platform::FileStamp> list_;
    bool settled_ = false;   // the list's stamp was already old when it was read
    platform::MountProbe mounts_;
};

}  // namespace care::host
