// Where the task-log entry files live.
#pragma once

#include <filesystem>

namespace care::planner {

// The suite's own folder for entries when no LogFolder is configured:
// $CARE_ROOT/logs, else /var/lib/<AppNameReg>/TaskLog.
std::filesystem::path DefaultLogFolder();

struct LogFolder {
    std::filesystem::path path;
    bool isDefault = false;  // the default folder, created on first write
};

// The LogFolder value of the suite's machine-wide key; the default folder
// when the value is missing or empty, so that entries never land in the
// working directory.
LogFolder ResolveLogFolder();

}  // namespace care::planner
