// The local time the store stamps its entries with, behind a seam so tests
// can choose it.
#pragma once

#include <ctime>
#include <functional>

namespace care::planner {

// Returns the local time as localtime_r fills it.
using LocalClock = std::function<std::tm()>;

std::tm SystemLocalTime();

}  // namespace care::planner
