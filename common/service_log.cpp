#include "common/service_log.h"

#include <time.h>

#include <cstdio>
#include <string>

#include "common/app_settings.h"
#include "platform/settings/text.h"

namespace care::host {

LocalClockTime SystemLocalClockTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1'000'000)};
}

bool CServiceLog::Open(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    file_ = platform::OsFile::OpenAppend(path, 0600);
    return file_.IsOpen();
}

void CServiceLog::Write(const char* format, ...) {
    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) return;

    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    // The line holds at most kMaxMessageChars UTF-16 characters of message.
    std::u16string message = platform::Utf8ToUtf16(buffer);
    if (message.size() > kMaxMessageChars) message.resize(kMaxMessageChars);

    const LocalClockTime t = clock_();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d:%03d: ", t.hour, t.minute, t.second, t.millisecond);
    std::string line = prefix + platform::Utf16ToUtf8(message) + "\r\n";
    // One write per line, so lines of concurrent writers never interleave.
    (void)file_.WriteAll(line);
}

void CServiceLog::Close() {
    std::lock_guard lock(mutex_);
    file_.Close();
}

bool OpenConfiguredDebugLog(CServiceLog& log) {
    if (GetAppIniString("DebugLogFileName").empty()) return false;
    return log.Open(GetAppIniFilePath("DebugLogFileName"));
}

}  // namespace care::host
