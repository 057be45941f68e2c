#include "agent/command/drive_access.h"

namespace care {

CDriveAccess::CDriveAccess(DriveEnvironment environment)
    : driveList(environment.driveList), driveHandle(std::move(environment)) {}

}  // namespace care
