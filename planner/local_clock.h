// The local time the store stamps its entries with. The app's clock is empty
// in the shipped library; the tests' build of it can set one.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "planner/schedule_record.h"

namespace care::planner {

// Returns the local time as localtime_r fills it.
using LocalClock = std::function<std::tm()>;

std::tm SystemLocalTime();

// The broken-down local time as the schedule records carry it (no
// milliseconds).
inline SYSTEMTIME ToSystemTime(const std::tm& t) {
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st.wDay = static_cast<uint16_t>(t.tm_mday);
    st.wHour = static_cast<uint16_t>(t.tm_hour);
    st.wMinute = static_cast<uint16_t>(t.tm_min);
    st.wSecond = static_cast<uint16_t>(t.tm_sec);
    return st;
}

}  // namespace care::planner
