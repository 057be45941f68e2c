// Which task-log entries are shown: those of drives in the supported-drive
// list.
#pragma once

#include <string_view>

#include "common/drive_list.h"

namespace care::planner {

// The model, padded with blanks to the 40 characters of the IDENTIFY model
// field, looked up in the list's solid-state, rotating, USB hard disk and
// USB solid-state groups in that order; `list` supplies the AllDrv flag.
bool IsLogDriveListed(std::string_view model, const CDriveList& list, const DriveListFile& file);

}  // namespace care::planner
