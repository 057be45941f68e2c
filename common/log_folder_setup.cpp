#include "common/log_folder_setup.h"

#include "common/app_settings.h"
#include "platform/objects/roots.h"

#include <system_error>

namespace care {

std::filesystem::path DefaultAppLogFolder() { return platform::ProgramDir() / GetAppIniString("LogFolder"); }

bool CreateLogFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace care
