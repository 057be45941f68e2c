#include "planner/log_folder.h"

#include "common/app_settings.h"
#include "platform/objects/roots.h"

namespace care::planner {

std::filesystem::path DefaultLogFolder() {
    if (std::optional<std::filesystem::path> root = platform::CareRoot()) return *root / "logs";
    // Beside the machine-wide hive, /var/lib/<AppNameReg>, whose name the
    // platform layer has already checked to be one plain path component.
    return platform::LocalMachineHivePath().parent_path() / "TaskLog";
}

LogFolder ResolveLogFolder() {
    std::string configured;
    if (ReadLogFolder(configured) && !configured.empty()) return LogFolder{configured, false};
    return LogFolder{DefaultLogFolder(), true};
}

}  // namespace care::planner
