// Result codes of the task-log and schedule store, as the store names them.
#pragma once

#include "common/result_codes.h"

namespace care::planner {

using result::kStoreBadArgument;
using result::kStoreBusy;
using result::kStoreNotOpen;
using result::kStoreOk;
using result::kStoreWriteFailed;

}  // namespace care::planner
