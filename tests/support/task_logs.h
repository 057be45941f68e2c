// The task-log entries as the store lists them now (newest first), read
// through the store library's own functions.
#pragma once

#include <vector>

#include "planner/careplanner.h"

namespace care::test {

inline std::vector<SSDLOG_INFO> ReadTaskLogs() {
    std::vector<SSDLOG_INFO> out;
    if (SSDLogOpen() != 3000) return out;
    for (int i = 0; i < SSDLogGetCount(); ++i) {
        SSDLOG_INFO e{};
        if (SSDLogGetItem(i, &e) == 3000) out.push_back(e);
    }
    SSDLogClose();
    return out;
}

}  // namespace care::test
