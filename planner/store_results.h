// Result codes of the task-log and schedule store.
#pragma once

#include "common/result_codes.h"

namespace care::planner {

inline constexpr int kStoreOk = result::kStoreOk;        // 3000
inline constexpr int kStoreBadArgument = 3001;           // bad index or null pointer
inline constexpr int kStoreBusy = 3004;                  // lock not obtained in time
inline constexpr int kStoreWriteFailed = 3005;           // entry not written (and removed)
inline constexpr int kStoreNotOpen = result::kRefused;   // 255

}  // namespace care::planner
