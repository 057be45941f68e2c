// The user programs' default task-log folder: the [App] LogFolder name
// beside the program.
#pragma once

#include <filesystem>

namespace care {

// Program folder joined with [App] LogFolder.
std::filesystem::path DefaultAppLogFolder();

// Creates the folder with any missing parents; an existing folder is no
// error. False when it cannot be made.
bool CreateLogFolder(const std::filesystem::path& folder);

}  // namespace care
