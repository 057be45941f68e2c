#include "agent/command/locked_disk.h"

namespace care {

CLockedDisk::CLockedDisk(const DriveEnvironment& environment) : disk(environment) {
    for (auto& v : volumes) v = std::make_unique<CDriveAccess>(environment);
}

CLockedDisk::~CLockedDisk() {
    devicePath.clear();
    for (auto& v : volumes) v.reset();
    disk.driveHandle.Close();
}

}  // namespace care
