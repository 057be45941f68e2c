// The store library's application object: the two cross-process mutexes
// that guard the task log and the schedules, and the task-log state.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "planner/local_clock.h"
#include "planner/log_file.h"
#include "platform/objects/named_objects.h"

namespace care::planner {

class CSSDLogApp {
public:
    // The library's one object, built at first use (library load).
    static CSSDLogApp& Instance();

    platform::NamedMutex* LogMutex() { return logMutex_ ? &*logMutex_ : nullptr; }
    platform::NamedMutex* ScheduleMutex() { return scheduleMutex_ ? &*scheduleMutex_ : nullptr; }

    // Guards the members below against threads that call in without holding
    // the log mutex. Never held while waiting for the log mutex.
    std::mutex stateMutex;

    // Loaded task-log entries, newest first.
    std::vector<LogEntry> logList;
    std::string logFolder;
    // The folder is the suite's default one (created on first write).
    bool logFolderIsDefault = false;
    // 1 between SSDLogOpen and SSDLogClose.
    int openFlag = 0;
    // Opens not yet closed. The log mutex is recursive and every open holds
    // one level of it, so each close releases exactly one.
    int openCount = 0;
    // Local time for new entries; the system clock when empty.
    LocalClock clock;

private:
    CSSDLogApp();
    std::optional<platform::NamedMutex> logMutex_;
    std::optional<platform::NamedMutex> scheduleMutex_;
};

}  // namespace care::planner
