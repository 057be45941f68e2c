// The store library's application object: the two cross-process mutexes
// that guard the task log and the schedules, and the task-log state.
#pragma once

#include <optional>
#include <string>

#include "platform/named_objects.h"

namespace care::planner {

class CSSDLogApp {
public:
    // The library's one object, built at first use (library load).
    static CSSDLogApp& Instance();

    platform::NamedMutex* LogMutex() { return logMutex_ ? &*logMutex_ : nullptr; }
    platform::NamedMutex* ScheduleMutex() { return scheduleMutex_ ? &*scheduleMutex_ : nullptr; }

    std::string logFolder;
    // 1 between SSDLogOpen and SSDLogClose.
    int openFlag = 0;

private:
    CSSDLogApp();
    std::optional<platform::NamedMutex> logMutex_;
    std::optional<platform::NamedMutex> scheduleMutex_;
};

}  // namespace care::planner
