#include "platform/system/process_temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace care::platform {

std::optional<std::filesystem::path> CreatePrivateTempFile(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::string folder = (base / "care.XXXXXX").string();
    if (!mkdtemp(folder.data())) return std::nullopt;
    std::filesystem::path file = std::filesystem::path(folder) / (std::string(prefix) + ".tmp");
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        rmdir(folder.c_str());
        return std::nullopt;
    }
    close(fd);
    return file;
}

void RemovePrivateTempFile(const std::filesystem::path& file) {
    if (file.empty()) return;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(file.parent_path(), ec);  // only when empty
}

}  // namespace care::platform
