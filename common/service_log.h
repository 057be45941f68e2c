// The service's plain-text debug log: one line per message, prefixed with
// the local time "HH:MM:SS:mmm: " and ended with CR LF.
#pragma once

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/system/os_file.h"

namespace care::host {

struct LocalClockTime {
    int hour, minute, second, millisecond;
};

using LocalClock = std::function<LocalClockTime()>;

LocalClockTime SystemLocalClockTime();

class CServiceLog {
public:
    explicit CServiceLog(LocalClock clock = SystemLocalClockTime) : clock_(std::move(clock)) {}
    ~CServiceLog() { Close(); }
    CServiceLog(const CServiceLog&) = delete;
    CServiceLog& operator=(const CServiceLog&) = delete;

    // Opens the file for appending, creating it (mode 0600) when missing. A
    // link in place of the file is refused.
    bool Open(const std::filesystem::path& path);
    // Appends one line; nothing when no file is open. Messages longer than a
    // line holds are cut.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Close();

    // Characters of a message that fit in one line before its CR LF.
    static constexpr std::size_t kMaxMessageChars = 509;

private:
    LocalClock clock_;
    std::mutex mutex_;
    platform::OsFile file_;
};

// Opens the log named by [App] DebugLogFileName, joined to the program's
// folder so a relative name never depends on the daemon's working
// directory. False (nothing traced) when the setting is empty.
bool OpenConfiguredDebugLog(CServiceLog& log);

}  // namespace care::host
