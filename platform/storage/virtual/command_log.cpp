#include "platform/storage/virtual/command_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace care::platform::vdrive {

void CommandLog::Append(std::string_view line) const {
    if (file_.empty()) return;
    int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;   // the log is a diagnostic aid; the command goes on
    std::string text(line);
    text.push_back('\n');
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace care::platform::vdrive
