#include "common/language_library.h"

#include "platform/system/process_run.h"

#include <system_error>

namespace care {

std::optional<std::filesystem::path> LoadLanguageDll() {
    std::filesystem::path file = platform::ProgramPath();
    if (file.empty() || file.native().size() >= kModulePathChars) return std::nullopt;
    file.replace_extension(".lng");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

}  // namespace care
